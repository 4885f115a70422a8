#!/usr/bin/env bash
# Runs a command on a private Xvfb display whose free number the server picks itself, and ends
# the server (and the tray host) with it, whatever way the command ends.
# Usage: xvfb.sh [--tray] command [args...]   (--tray: a tray host, trayer, runs on the display)
set -u
tray=0
if [ "${1:-}" = "--tray" ]; then tray=1; shift; fi
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
if ! read -r -t 30 number <"$tmp/display"; then
  echo "Xvfb did not start" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
if [ "$tray" = 1 ]; then
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >"$tmp/trayer.log" 2>&1 &
  pids+=($!)
fi
"$@" &
cmd=$!
pids+=("$cmd")
wait "$cmd"
