#!/usr/bin/env bash
# Decodes a one-hour 16-bit stereo FLAC file to nowhere with Zelvanto's decoder
# (readAudio in 4096-frame chunks) and with `flac -d`, on the same file in the
# same run, and prints time and peak memory of both and their ratios.
# Targets: peak memory within 64 MiB, time within 1.2 x flac's.
# BENCH_SECONDS shortens the input; BENCH_RUNS sets the runs per tool (best counts).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
seconds=${BENCH_SECONDS:-3600}
runs=${BENCH_RUNS:-3}

"$top/scripts/build.sh"
bench="$build/bench/decode_flac_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$work/hour.flac"

echo "Generating ${seconds} s of 16-bit stereo audio as FLAC..." >&2
# Pink noise under a slow sweep: compresses about like music, unlike white noise or pure tones.
sox -r 44100 -n -t raw -r 44100 -e signed-integer -b 16 -c 2 - \
    synth "$seconds" pinknoise synth "$seconds" sine mix 100-2000 vol 0.4 2>/dev/null |
  flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100 \
    -o "$input" -
ls -l "$input" >&2

# Best of $runs: prints "seconds peak-KiB".
measure() {
  local best_time="" best_memory=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
    read -r t m <"$work/time"
    if [ -z "$best_time" ] || awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; fi
    if [ -z "$best_memory" ] || [ "$m" -lt "$best_memory" ]; then best_memory=$m; fi
  done
  echo "$best_time $best_memory"
}

"$bench" "$input" >&2
read -r ours_time ours_memory < <(measure "$bench" "$input")
read -r flac_time flac_memory < <(measure sh -c 'exec flac -d -c -f -s "$1" >/dev/null' sh "$input")

awk -v ot="$ours_time" -v om="$ours_memory" -v ft="$flac_time" -v fm="$flac_memory" 'BEGIN {
  printf "zelvanto decode_flac_bench: %6.2f s  peak %7.1f MiB\n", ot, om / 1024
  printf "flac -d -c > /dev/null:     %6.2f s  peak %7.1f MiB\n", ft, fm / 1024
  printf "time ratio (ours / flac):   %6.2f  (target <= 1.20)\n", ot / ft
  printf "memory ratio (ours / flac): %6.2f  (target: ours <= 64 MiB: %s)\n", om / fm, (om <= 65536 ? "met" : "missed")
}'
