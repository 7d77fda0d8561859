#!/usr/bin/env bash
# Installs what is missing, builds, and runs zelvanto-cli with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/deps.sh" build
# Build quietly; show the build's output only when it fails.
if [ ! -x "${ZELVANTO_BUILD_DIR:-$top/build}/zelvanto-cli" ]; then
  echo "Building Zelvanto (the first build takes a few minutes)..." >&2
fi
log=$(mktemp)
if ! "$top/scripts/build.sh" >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
exec "${ZELVANTO_BUILD_DIR:-$top/build}/zelvanto-cli" "$@"
