#!/usr/bin/env bash
# WAVE to FLAC at level 5: zelvanto-cli against `flac -5` on the same files in
# alternating pairs (bench/pairs.sh), on ten minutes of 16-bit/44.1 kHz stereo
# pink noise, the same length of a sine sweep (which compresses far better, so
# that the pipeline's share of the time is larger), and 24-bit/96 kHz pink
# noise. Prints the median time ratio of each. Targets: <= 1.05 for all three.
# (bench/memory_hour.sh measures the peak memory of a one-hour file.)
# BENCH_SECONDS shortens the inputs; BENCH_PAIRS sets the pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
seconds=${BENCH_SECONDS:-600}
. "$top/bench/pairs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pair_private_home "$work"
mkdir -p "$work/ours" "$work/ref"

sox -n -r 44100 -b 16 -c 2 "$work/pink.wav" synth "$seconds" pinknoise vol 0.5
sox -n -r 44100 -b 16 -c 2 "$work/sweep.wav" synth "$seconds" sine 20-20000 vol 0.5
sox -n -r 96000 -b 24 -c 2 "$work/pink96.wav" synth "$seconds" pinknoise vol 0.5

for input in pink sweep pink96; do
  case $input in
    pink) label="WAV 16/44.1 pink noise -> FLAC -5" ;;
    sweep) label="WAV 16/44.1 sweep -> FLAC -5" ;;
    pink96) label="WAV 24/96 pink noise -> FLAC -5" ;;
  esac
  pairs "$label" 1.05 \
    "exec '$cli' convert -q --overwrite replace -o '$work/ours' -f flac:level=5 '$work/$input.wav'" \
    "exec flac -5 -s -f -o '$work/ref/$input.flac' '$work/$input.wav'" \
    "rm -rf '$work/ours'/* '$work/ref'/*"
done

