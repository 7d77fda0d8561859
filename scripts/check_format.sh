#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format (the root
# .clang-format) makes of it, and names the files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 1; }
report=$(git ls-files -z '*.cpp' '*.h' |
    xargs -0 -P "$(nproc)" -n 16 clang-format --dry-run -Werror 2>&1 |
    grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u || true)
if [ -n "$report" ]; then
    printf 'Not formatted by clang-format (run clang-format -i on them):\n' >&2
    printf '  %s\n' $report >&2
    exit 1
fi
