#!/usr/bin/env bash
# Runs a command on a private Xvfb display (a free number chosen by the server itself) and ends
# the server with it. QUENDRIX_TRAY_HOST=1 also starts a tray host on that display.
set -u
tmp=$(mktemp -d)
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
pids=("$xvfb")
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
read -r -t 30 number <"$tmp/display" || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
if [ "${QUENDRIX_TRAY_HOST:-0}" = 1 ]; then
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
fi
"$@" &
cmd=$!
pids+=("$cmd")
wait "$cmd"
