# Starts the client in a prepared working folder; sourced by ./run after the service is up.
# With a display the client comes up for a person to use; without one it runs under Xvfb with a
# tray host, is looked at by a screenshot, and is stopped again.

# Prepares the per-user working folder: the client finds res/ and defaults/profile/ there.
quendrix_prepare_workdir() {
  local root=$1 work=$2
  mkdir -p "$work/res" "$work/defaults/profile"
  cp -r "$root/res/." "$work/res/" 2>/dev/null || true
  [ -d "$root/build/res" ] && cp -r "$root/build/res/." "$work/res/"
  return 0
}

quendrix_run_client() {
  local root=$1 data=$2
  local work="$data/client"
  quendrix_prepare_workdir "$root" "$work"

  echo "Demo members: demo@quendrix.test, pro@quendrix.test, vip@quendrix.test, тест@пример.рф"
  if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the client against http://$QUENDRIX_SERVICE_HOST/; type one of the demo e-mails to sign in."
    (cd "$work" && exec "$root/build/quendrix")
    return
  fi

  echo "No display: running the client under Xvfb with a tray host."
  local display=":$((100 + RANDOM % 800))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  pids+=($!)
  (cd "$work" && exec "$root/build/quendrix") &
  pids+=($!)
  sleep "${QUENDRIX_DEMO_SECONDS:-8}"
  local shot="$data/screenshot-$(date +%H%M%S).png"
  if command -v import >/dev/null 2>&1; then import -window root "$shot"; else xwd -root -silent | convert xwd:- "$shot" 2>/dev/null || true; fi
  [ -s "$shot" ] && echo "Screenshot: $shot"
  echo "Stopping the client and the service."
}
