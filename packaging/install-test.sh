#!/usr/bin/env bash
# Installs the build into a scratch prefix and starts the installed launcher for a fresh member
# under Xvfb: the data folder must be prepared and the autostart entry must name the launcher.
# Usage: install-test.sh BUILD_DIR XVFB_SCRIPT
set -eu
build=$1
xvfb=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quendrix lib/quendrix/quendrix share/quendrix/res/index.html share/applications/quendrix.desktop \
  share/icons/hicolor/64x64/apps/quendrix.png; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The client runs until it is ended; a few seconds are enough for its start-up to write the entry.
"$xvfb" timeout -s TERM 8 "$prefix/bin/quendrix" >/dev/null 2>&1 || true
data="$XDG_DATA_HOME/quendrix/client"
[ -f "$data/res/index.html" ] || { echo "the launcher did not prepare $data/res" >&2; exit 1; }
[ -d "$data/defaults/profile" ] || { echo "the launcher did not prepare $data/defaults/profile" >&2; exit 1; }
entry="$XDG_CONFIG_HOME/autostart/quendrix.desktop"
grep -q "^Exec=\"$prefix/bin/quendrix\" -start$" "$entry" || { echo "autostart entry:" >&2; cat "$entry" >&2; exit 1; }
grep -q "^Path=$data$" "$entry" || { echo "autostart working folder:" >&2; cat "$entry" >&2; exit 1; }
echo "installed launcher prepares $data and autostarts itself"
