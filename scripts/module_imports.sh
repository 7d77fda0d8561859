#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the linker options that make an executable carry every symbol of the
# core archive that the modules leave undefined: one "--undefined=SYMBOL" line
# each, for a response file (LINKER:@file). The file is rewritten only when
# the list changes, so that the programs relink only then.
# Usage: module_imports.sh NM CORE_ARCHIVE OUTPUT MODULE...
set -eu
nm=$1 core=$2 output=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Versioned names (name@VERSION) come from shared libraries, never the core.
for module in "$@"; do
    "$nm" -D --undefined-only --format=posix "$module"
done | awk '$1 !~ /@/ {print $1}' | sort -u >"$work/wanted"
"$nm" --defined-only --extern-only --format=posix "$core" 2>/dev/null |
    awk 'NF >= 2 && $2 ~ /^[TDBRVWui]$/ {print $1}' | sort -u >"$work/available"
comm -12 "$work/wanted" "$work/available" | sed 's/^/--undefined=/' >"$work/result"
cmp -s "$work/result" "$output" 2>/dev/null || cp "$work/result" "$output"
