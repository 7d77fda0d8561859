#!/usr/bin/env bash
# Ten minutes of 16-bit stereo WAVE to AAC at 256 kbit/s and to Apple Lossless
# in M4A: zelvanto-cli against ffmpeg (`-c:a aac -b:a 256k`, `-c:a alac`) on
# the same file in the same run, alternating, PAIRS pairs each (default 5).
# Prints every pair's times and the median time ratio per format.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
pairs=${PAIRS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/ours" "$work/ref"

sox -n -r 44100 -b 16 -c 2 "$work/input.wav" synth 600 pinknoise vol 0.5
seconds() { /usr/bin/time -f '%e' "$@" 2>&1 >/dev/null | tail -n 1; }

run_pairs() { # name, zelvanto spec, ffmpeg codec options...
  local name=$1 spec=$2
  shift 2
  local ratios=()
  for ((i = 1; i <= pairs; i++)); do
    rm -rf "$work/ours"/* "$work/ref"/*
    local ours ref
    ours=$(seconds "$cli" convert -q -j 1 --overwrite replace -o "$work/ours" -f "$spec" "$work/input.wav")
    ref=$(seconds ffmpeg -nostdin -v error -y -i "$work/input.wav" "$@" "$work/ref/input.m4a")
    ratios+=("$(awk -v a="$ours" -v b="$ref" 'BEGIN{printf "%.3f", a/b}')")
    echo "$name pair $i: zelvanto ${ours}s ffmpeg ${ref}s ratio ${ratios[-1]}"
  done
  printf '%s\n' "${ratios[@]}" | sort -n |
    awk -v n="$name" '{r[NR]=$1} END{m=(NR%2)?r[(NR+1)/2]:(r[NR/2]+r[NR/2+1])/2;
      printf "%s median time ratio (zelvanto / ffmpeg): %.3f (target <= 1.05)\n", n, m}'
}

run_pairs AAC aac:bitrate=256 -c:a aac -b:a 256k
run_pairs ALAC alac -c:a alac
