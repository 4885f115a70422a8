#!/usr/bin/env bash
# Pictures of the sign-in and surf panels, made under Xvfb into build/screenshots/ (not committed).
# Usage: tests/gui/screenshots.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
out="$build/screenshots"
mkdir -p "$out"
cmake --build "$build" --target gui_tests >/dev/null
QUENDRIX_SCREENSHOT_DIR="$out" "$here/xvfb.sh" "$build/tests/gui/gui_tests" --gtest_filter='Screenshots.*'
ls -1 "$out"/*.png
