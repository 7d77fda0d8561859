#!/usr/bin/env bash
# Decodes a one-hour 16-bit stereo FLAC file to nowhere with Zelvanto's decoder
# (readAudio in 4096-frame chunks) and with `flac -d`, on the same file in
# alternating pairs (bench/pairs.sh), and prints the median time ratio and the
# peak memory of both. Targets: peak memory within 64 MiB, time within 1.2 x
# flac's (bench/decode_command.sh compares the whole `decode` command).
# BENCH_SECONDS shortens the input; BENCH_PAIRS (or BENCH_RUNS) sets the pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
seconds=${BENCH_SECONDS:-3600}
runs=${BENCH_RUNS:-7}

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

"$bench" "$input" >&2
BENCH_PAIRS=${BENCH_PAIRS:-$runs}
. "$top/bench/pairs.sh"
pairs "FLAC decoder to nowhere vs flac -d -c" 1.20 \
  "exec '$bench' '$input'" "exec flac -d -c -f -s '$input' >/dev/null"
