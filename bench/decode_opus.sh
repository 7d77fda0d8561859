#!/usr/bin/env bash
# Decodes a ten-minute stereo Opus file (pink noise made by sox, encoded by
# opusenc) to a WAVE file with `zelvanto-cli decode` and with opusdec at the
# same output rate, alternately, and prints every pair and the median time
# ratio ours / opusdec. Target: <= 1.2.
# The file is made once per source rate in BENCH_RATES: 44100 is decoded
# through the resampler (the common case), 48000 without. BENCH_SECONDS sets
# the length, BENCH_PAIRS the pairs per rate (at least 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
rates=${BENCH_RATES:-44100 48000}
seconds=${BENCH_SECONDS:-600}
pairs=${BENCH_PAIRS:-7}
cli="$build/zelvanto-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 2; }
[ "$pairs" -ge 5 ] || { echo "BENCH_PAIRS must be at least 5" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

elapsed() { # command... -> wall-clock seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

summary=()
for rate in $rates; do
    echo "Making ${seconds} s of stereo pink noise at ${rate} Hz as Opus..." >&2
    sox -n -r "$rate" -c 2 -b 16 "$work/noise.wav" synth "$seconds" pinknoise vol 0.5
    opusenc --quiet "$work/noise.wav" "$work/noise.opus"
    rm "$work/noise.wav"

    ratios=()
    printf '%6s %4s %9s %9s %7s\n' rate pair ours_s opusdec_s ratio
    for i in $(seq "$pairs"); do
        ours=$(elapsed "$cli" decode "$work/noise.opus" "$work/ours.wav")
        theirs=$(elapsed opusdec --quiet --rate "$rate" "$work/noise.opus" "$work/theirs.wav")
        ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
        ratios+=("$ratio")
        printf '%6s %4d %9s %9s %7s\n' "$rate" "$i" "$ours" "$theirs" "$ratio"
    done
    [ "$(stat -c %s "$work/ours.wav")" = "$(stat -c %s "$work/theirs.wav")" ] ||
        echo "note: the two WAVE files differ in size" >&2
    summary+=("median time ratio (zelvanto-cli decode / opusdec) at ${rate} Hz: $(printf '%s\n' "${ratios[@]}" | median)  (target <= 1.20)")
done
printf '%s\n' "${summary[@]}"
