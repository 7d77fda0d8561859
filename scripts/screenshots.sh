#!/usr/bin/env bash
# Takes the screenshots of the desktop window for the documentation on a
# private Xvfb display: the main window in light and dark mode with a batch
# under way, the overwrite question, the error log, the preferences (light
# and dark) and the metadata window with a cover and with several files
# selected (light and dark), written to docs/screenshots/ (or the folder given).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
shots=${1:-$top/docs/screenshots}
"$top/scripts/deps.sh" test
"$top/scripts/build.sh" >/dev/null
cmake --build "$build" --target zelvanto-screenshots >&2

# The first free display number from 90 on.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done

mkdir -p "$shots"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= \
  "$build/tests/zelvanto-screenshots" "$shots"
