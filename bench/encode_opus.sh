#!/usr/bin/env bash
# Ten minutes of 16-bit stereo WAVE (pink noise) to Ogg Opus at 128 kbit/s:
# `zelvanto-cli convert -f opus:bitrate=128` against `opusenc --bitrate 128`
# on the same file in the same run, the two taking turns (PAIRS rounds, at
# least 5). Prints the median ratios of wall time and of CPU time (user +
# system, which load from other processes on a shared machine disturbs
# less) and both programs' peak memory, for a 44.1 kHz source (both resample
# to 48 kHz) and a 48 kHz one (neither resamples), so that the cost of the
# resampler shows on its own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
pairs=${PAIRS:-5}
[ "$pairs" -ge 5 ] || { echo "PAIRS must be at least 5" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/ours" "$work/ref"

measure() { /usr/bin/time -f '%e %U %S %M' "$@" 2>&1 >/dev/null | tail -n 1; }
median() { sort -g | awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

run_rate() { # rate
  local rate=$1 in=$work/input-$1.wav to uo so mo tr ur sr mr
  sox -n -r "$rate" -b 16 -c 2 "$in" synth 600 pinknoise vol 0.5
  for f in ratios cpu-ratios ours-mem ref-mem ours-time ref-time ours-cpu ref-cpu; do : >"$work/$f"; done
  for _ in $(seq "$pairs"); do
    read -r to uo so mo < <(measure "$cli" convert -q --overwrite replace -o "$work/ours" -f opus:bitrate=128 "$in")
    read -r tr ur sr mr < <(measure opusenc --quiet --bitrate 128 "$in" "$work/ref/input.opus")
    echo "$to" >>"$work/ours-time"
    echo "$tr" >>"$work/ref-time"
    awk -v u="$uo" -v s="$so" 'BEGIN{print u+s}' >>"$work/ours-cpu"
    awk -v u="$ur" -v s="$sr" 'BEGIN{print u+s}' >>"$work/ref-cpu"
    echo "$mo" >>"$work/ours-mem"
    echo "$mr" >>"$work/ref-mem"
    awk -v a="$to" -v b="$tr" 'BEGIN{print a/b}' >>"$work/ratios"
    awk -v a="$uo" -v b="$so" -v c="$ur" -v d="$sr" 'BEGIN{print (a+b)/(c+d)}' >>"$work/cpu-ratios"
    rm -rf "$work/ours"/* "$work/ref"/*
  done
  echo "$rate Hz ($pairs pairs): zelvanto median $(median <"$work/ours-time")s wall, $(median <"$work/ours-cpu")s CPU;" \
    "opusenc median $(median <"$work/ref-time")s wall, $(median <"$work/ref-cpu")s CPU"
  echo "  median wall-time ratio (zelvanto / opusenc): $(median <"$work/ratios") (target <= 1.05)"
  echo "  median CPU-time ratio (zelvanto / opusenc): $(median <"$work/cpu-ratios")"
  echo "  peak memory: zelvanto $(sort -g "$work/ours-mem" | tail -n 1) KiB (target <= 65536)," \
    "opusenc $(sort -g "$work/ref-mem" | tail -n 1) KiB"
}

run_rate 44100
run_rate 48000
