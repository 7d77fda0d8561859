#!/usr/bin/env bash
# Ten minutes of 16-bit stereo pink noise to Monkey's Audio at levels 2000 and
# 4000: MonkeysAudioCompressor (ape_compress_bench, fed in 64 KiB chunks as the
# encode operation feeds it) against the Java Monkey's Audio tool
# (libjmac-java), alternately in the same run. Prints the median time of each,
# their ratio, the peak memory of each and the file sizes.
# Targets: ours faster than the Java tool; ours within 64 MiB.
# BENCH_SECONDS shortens the input; BENCH_PAIRS sets the pairs per level (at least 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
seconds=${BENCH_SECONDS:-600}
pairs=${BENCH_PAIRS:-5}

"$top/scripts/build.sh"
bench="$build/bench/ape_compress_bench"
jmac=/usr/share/java/jmac.jar

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$work/input.wav"
echo "Generating ${seconds} s of 16-bit stereo pink noise..." >&2
# Independent pink noise per channel, in a plain PCM WAVE file (the Java tool reads no other).
sox -n -r 44100 -b 16 -c 2 -e signed-integer -t wavpcm "$input" synth "$seconds" pinknoise pinknoise vol 0.5
ls -l "$input" >&2

# Prints "seconds peak-KiB" of one run.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for level in 2000 4000; do
  : >"$work/ours.times"
  : >"$work/java.times"
  for _ in $(seq "$pairs"); do
    rm -f "$work/ours.ape" "$work/java.ape"
    measure "$bench" "$level" "$input" "$work/ours.ape" >>"$work/ours.times"
    measure java -jar "$jmac" "c$level" "$input" "$work/java.ape" >>"$work/java.times"
  done
  ours_t=$(cut -d' ' -f1 "$work/ours.times" | median)
  java_t=$(cut -d' ' -f1 "$work/java.times" | median)
  ours_m=$(cut -d' ' -f2 "$work/ours.times" | sort -n | tail -n 1)
  java_m=$(cut -d' ' -f2 "$work/java.times" | sort -n | tail -n 1)
  ours_size=$(stat -c %s "$work/ours.ape")
  java_size=$(stat -c %s "$work/java.ape")
  same=$(cmp -s "$work/ours.ape" "$work/java.ape" && echo "byte-identical" || echo "different bytes")
  awk -v l="$level" -v p="$pairs" -v ot="$ours_t" -v jt="$java_t" -v om="$ours_m" -v jm="$java_m" \
      -v os="$ours_size" -v js="$java_size" -v same="$same" 'BEGIN {
    printf "level %d, median of %d runs each:\n", l, p
    printf "  MonkeysAudioCompressor: %7.2f s  peak %6.1f MiB  %d bytes\n", ot, om / 1024, os
    printf "  Java tool (jmac c%d):  %7.2f s  peak %6.1f MiB  %d bytes (%s)\n", l, jt, jm / 1024, js, same
    printf "  time ratio (ours / Java): %.3f (target < 1: %s)\n", ot / jt, (ot < jt ? "met" : "missed")
    printf "  peak memory: %.1f MiB (target <= 64: %s)\n", om / 1024, (om <= 65536 ? "met" : "missed")
  }'
done
