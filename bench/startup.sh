#!/usr/bin/env bash
# Start-up: converts a 0.1 s 16-bit stereo WAVE file to FLAC with
# `zelvanto-cli convert -f flac` and with `flac`, alternating in one run, and
# prints the median wall time of each, the median of the pair ratios and the
# median peak memory (max RSS) of both.
# Targets: ratio <= 3 x flac; zelvanto-cli under 15 ms and 16 MiB.
# BENCH_PAIRS sets the pairs (at least 11).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
pairs=${BENCH_PAIRS:-21}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >&2
fi
cmake --build "$build" --target zelvanto-cli >&2
cli="$build/zelvanto-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Settings of our own, so that the user's saved formats play no part.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$work/ours" "$work/flac"
input="$work/short.wav"
sox -n -r 44100 -c 2 -b 16 "$input" synth 0.1 pinknoise vol 0.5 2>/dev/null

# Each run writes a new file: the previous output is removed before the clock
# starts (an existing output would be skipped, or replaced through the trash).
ours=("$cli" convert -f flac -o "$work/ours" --quiet "$input")
reference=(flac -s -o "$work/flac/short.flac" "$input")
clean() { rm -f "$work/ours/short.flac" "$work/flac/short.flac"; }

# Wall time of one run in seconds (bash's own clock: no extra process).
timed() {
  clean
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Warm the page cache for both.
clean
"${ours[@]}" >/dev/null 2>&1
"${reference[@]}"
test -s "$work/ours/short.flac" || { echo "zelvanto-cli wrote no FLAC file" >&2; exit 1; }
: >"$work/times"
for i in $(seq "$pairs"); do
  # Alternate which one goes first.
  if [ $((i % 2)) -eq 0 ]; then
    a=$(timed "${ours[@]}")
    b=$(timed "${reference[@]}")
  else
    b=$(timed "${reference[@]}")
    a=$(timed "${ours[@]}")
  fi
  echo "$a $b" >>"$work/times"
done
for i in $(seq "$pairs"); do
  clean
  /usr/bin/time -f '%M' -o "$work/m" "${ours[@]}" >/dev/null 2>&1
  cat "$work/m" >>"$work/ours-memory"
  /usr/bin/time -f '%M' -o "$work/m" "${reference[@]}"
  cat "$work/m" >>"$work/flac-memory"
done

# Start-up alone: the program's help, no work.
: >"$work/help"
for i in $(seq "$pairs"); do
  timed "$cli" help >>"$work/help"
done
help_time=$(median <"$work/help")

ours_time=$(awk '{ print $1 }' "$work/times" | median)
flac_time=$(awk '{ print $2 }' "$work/times" | median)
ratio=$(awk '{ print $1 / $2 }' "$work/times" | median)
ours_memory=$(median <"$work/ours-memory")
flac_memory=$(median <"$work/flac-memory")
libraries=$(ldd "$cli" | wc -l)

awk -v ot="$ours_time" -v ft="$flac_time" -v r="$ratio" -v om="$ours_memory" -v fm="$flac_memory" \
    -v pairs="$pairs" -v libs="$libraries" -v ht="$help_time" 'BEGIN {
  printf "0.1 s WAVE -> FLAC, %d pairs, medians; zelvanto-cli links %d libraries\n", pairs, libs
  printf "zelvanto-cli convert -f flac: %7.2f ms  peak %6.1f MiB\n", ot * 1000, om / 1024
  printf "flac:                         %7.2f ms  peak %6.1f MiB\n", ft * 1000, fm / 1024
  printf "zelvanto-cli help (no work):  %7.2f ms\n", ht * 1000
  printf "time ratio (ours / flac):     %7.2f  (target <= 3: %s)\n", r, (r <= 3 ? "met" : "missed")
  printf "zelvanto-cli under 15 ms: %s, under 16 MiB: %s\n", (ot < 0.015 ? "met" : "missed"), (om < 16384 ? "met" : "missed")
}'
