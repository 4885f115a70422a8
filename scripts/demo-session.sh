#!/usr/bin/env bash
# A whole session of the client on the current (Xvfb) display, driven like a person would: type
# a demo e-mail, press Enter, let it surf three demo sites, exit through the tray menu. Prints the
# window captions it saw and the service's visit records; leaves screenshots in the data folder.
# Usage: demo-session.sh ROOT DATA   (QUENDRIX_SERVICE_HOST names the running service)
set -u
root=$1
data=$2
work="$data/client"
shots="$data/screenshots"
mkdir -p "$shots"
rm -f "$shots"/*.png
service="http://$QUENDRIX_SERVICE_HOST"
email=${QUENDRIX_DEMO_EMAIL:-demo@quendrix.test}

# A session left open by an earlier run that was cut short would hold the member for minutes.
curl -s -X POST "$service/_control/expire-sessions" >/dev/null
shot() { "$root/build/quendrix-screenshot" "$shots/$1.png" 2>/dev/null && echo "  screenshot: $shots/$1.png"; }
credited() { curl -s "$service/_control/visits" | grep -o '"credited":true' | wc -l; }
before=$(credited)

(cd "$work" && exec "$root/build/quendrix") &
client=$!
trap 'kill $client 2>/dev/null; wait $client 2>/dev/null' EXIT

window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Quendrix$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.2
done
if [ -z "$window" ]; then
  echo "The client's window did not appear." >&2
  exit 1
fi
echo "Signing in as $email by typing into the sign-in panel."
xdotool mousemove --window "$window" 125 150
xdotool type --delay 40 "$email"
shot 1-sign-in
xdotool key Return

echo "Surfing (the service counts a visit once its seconds have passed):"
captions=()
last=""
for _ in $(seq 240); do
  title=$(xdotool getwindowname "$window" 2>/dev/null || true)
  if [ -n "$title" ] && [ "$title" != "$last" ]; then
    captions+=("$title")
    echo "  caption: $title"
    last=$title
    [ ${#captions[@]} -eq 3 ] && shot 2-surfing
  fi
  [ "$(credited)" -ge $((before + 3)) ] && break
  sleep 0.5
done
shot 3-after-three-sites

echo "Exiting through the tray menu's last item, which logs out first."
icon=""
for w in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null); do
  width=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')
  [ -n "$width" ] && [ "$width" -lt 50 ] && icon=$w && break
done
if [ -n "$icon" ]; then
  xdotool mousemove --window "$icon" 4 4 click 3
  sleep 1
  shot 4-tray-menu
  xdotool key Up Return
  sleep 2
  shot 5-after-exit-item
  [ -n "${QUENDRIX_DEMO_DEBUG:-}" ] && xdotool getwindowname "$window"
else
  echo "  (no tray icon found; ending the client instead)"
  kill "$client"
fi
for _ in $(seq 100); do kill -0 "$client" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$client" 2>/dev/null; then
  echo "The client did not end; stopping it." >&2
  [ -n "${QUENDRIX_DEMO_DEBUG:-}" ] && gdb -p "$client" -batch -ex "thread apply all bt 12" >"$data/hang.txt" 2>&1
  kill "$client"
fi
wait "$client" 2>/dev/null
trap - EXIT

echo
echo "What the service recorded:"
curl -s "$service/_control/visits" | sed 's/},{/},\n {/g'
echo
echo "Last requests of the client:"
tail -n 3 "$data/exchange/requests.jsonl" 2>/dev/null | sed -n 's/.*"method":"\([A-Z]*\)","path":"\([^"]*\)","query":"\([^"]*\)".*/  \1 \2?\3/p'
echo "Screenshots are in $shots."
