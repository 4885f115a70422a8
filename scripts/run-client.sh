# Starts the client in a prepared working folder; sourced by ./run after the service is up.
# With a display the client comes up for a person to use. Without one it runs a whole session
# under Xvfb as a demonstration: a demo member signs in by typing, surfs a few demo sites, and
# exits through the tray menu; then it prints what happened and where the screenshots are.

# Prepares the per-user working folder: the client finds res/ and defaults/profile/ there.
quendrix_prepare_workdir() {
  local root=$1 work=$2
  mkdir -p "$work/res" "$work/defaults/profile"
  cp -r "$root/res/." "$work/res/"
}

quendrix_run_client() {
  local root=$1 data=$2
  local work="$data/client"
  quendrix_prepare_workdir "$root" "$work"

  echo "Demo members: demo@quendrix.test, pro@quendrix.test, vip@quendrix.test, тест@пример.рф"
  if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the client against http://$QUENDRIX_SERVICE_HOST/."
    echo "Type one of the demo e-mails into its window and press Enter. Its tray menu ends it."
    (cd "$work" && exec "$root/build/quendrix")
    return
  fi
  echo "No display: running a demonstration session under Xvfb with a tray host."
  "$root/tests/gui/xvfb.sh" --tray bash "$root/scripts/demo-session.sh" "$root" "$data"
}
