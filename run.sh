#!/usr/bin/env bash
# Installs what is missing and builds; then opens the desktop application,
# or, with arguments, runs zelvanto-cli with them.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
"$top/scripts/deps.sh" build
# Build quietly; show the build's output only when it fails.
if [ ! -x "$build/zelvanto-cli" ] || [ ! -x "$build/zelvanto" ]; then
  echo "Building Zelvanto (the first build takes a few minutes)..." >&2
fi
log=$(mktemp)
if ! "$top/scripts/build.sh" >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
if [ $# -eq 0 ]; then
  exec "$build/zelvanto"
fi
exec "$build/zelvanto-cli" "$@"
