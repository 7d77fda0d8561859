#!/usr/bin/env bash
# Ten minutes of 16-bit stereo WAVE to FLAC at level 5: zelvanto-cli against
# `flac -5` on the same file in the same run. Prints time and peak-memory ratios.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/ours" "$work/ref"

sox -n -r 44100 -b 16 -c 2 "$work/input.wav" synth 600 pinknoise vol 0.5
measure() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1; }

best() { # best of three: "seconds kilobytes"
  local best_t=999999 best_m=0
  for _ in 1 2 3; do
    read -r t m < <(measure "$@")
    if awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_m=$m; fi
    rm -rf "$work/ours"/* "$work/ref"/*
  done
  echo "$best_t $best_m"
}

read -r ours_t ours_m < <(best "$cli" convert -q --overwrite replace -o "$work/ours" -f flac:level=5 "$work/input.wav")
read -r ref_t ref_m < <(best flac -5 -s -f -o "$work/ref/input.flac" "$work/input.wav")
echo "zelvanto: ${ours_t}s ${ours_m}KiB   flac -5: ${ref_t}s ${ref_m}KiB"
awk -v a="$ours_t" -v b="$ref_t" 'BEGIN{printf "time ratio (zelvanto / flac): %.3f (target <= 1.05)\n", a/b}'
awk -v m="$ours_m" 'BEGIN{printf "peak memory: %.1f MiB (target <= 64)\n", m/1024}'
