#!/usr/bin/env bash
# Ten minutes of 16-bit stereo WAVE to MP3 at V2 and to Ogg Vorbis at quality
# 8: zelvanto-cli against `lame -V2` and `oggenc -q8` on the same file in the
# same run. Prints time and peak-memory ratios (best of three runs each, the
# two programs taking turns so that a change of machine load hits both).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/ours" "$work/ref"

sox -n -r 44100 -b 16 -c 2 "$work/input.wav" synth 600 pinknoise vol 0.5
measure() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1; }

paired() { # ours and the reference in turn, three rounds; best of each: "t m t m"
  local ours=$1 ref=$2 best_o=999999 mem_o=0 best_r=999999 mem_r=0 t m
  for _ in 1 2 3; do
    read -r t m < <(measure bash -c "$ours")
    if awk "BEGIN{exit !($t < $best_o)}"; then best_o=$t; mem_o=$m; fi
    read -r t m < <(measure bash -c "$ref")
    if awk "BEGIN{exit !($t < $best_r)}"; then best_r=$t; mem_r=$m; fi
    rm -rf "$work/ours"/* "$work/ref"/*
  done
  echo "$best_o $mem_o $best_r $mem_r"
}

compare() { # name, reference name, our time, our memory, reference time, reference memory
  echo "$1: zelvanto ${3}s ${4}KiB   $2: ${5}s ${6}KiB"
  awk -v a="$3" -v b="$5" -v n="$2" 'BEGIN{printf "  time ratio (zelvanto / %s): %.3f (target <= 1.05)\n", n, a/b}'
  awk -v a="$4" -v b="$6" 'BEGIN{printf "  peak memory: %.1f MiB (reference %.1f MiB)\n", a/1024, b/1024}'
}

in=$work/input.wav
read -r mp3_t mp3_m lame_t lame_m < <(paired \
  "exec '$cli' convert -q --overwrite replace -o '$work/ours' -f mp3:vbr=2 '$in'" \
  "exec lame --quiet -V2 '$in' '$work/ref/input.mp3'")
compare "MP3 V2" "lame -V2" "$mp3_t" "$mp3_m" "$lame_t" "$lame_m"

read -r ogg_t ogg_m oggenc_t oggenc_m < <(paired \
  "exec '$cli' convert -q --overwrite replace -o '$work/ours' -f ogg:quality=8 '$in'" \
  "exec oggenc -Q -q8 -o '$work/ref/input.ogg' '$in'")
compare "Vorbis q8" "oggenc -q8" "$ogg_t" "$ogg_m" "$oggenc_t" "$oggenc_m"
