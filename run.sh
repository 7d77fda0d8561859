#!/usr/bin/env bash
# Installs what is missing, builds, and runs zelvanto-cli with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/deps.sh" build
"$top/scripts/build.sh" >/dev/null
exec "${ZELVANTO_BUILD_DIR:-$top/build}/zelvanto-cli" "$@"
