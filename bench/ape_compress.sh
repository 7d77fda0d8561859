#!/usr/bin/env bash
# Ten minutes of 16-bit stereo pink noise to Monkey's Audio at levels 2000 and
# 4000, three ways alternately in the same run: MonkeysAudioCompressor alone
# (ape_compress_bench, fed in 64 KiB chunks as the encode operation feeds it),
# the whole program (`zelvanto-cli convert -f ape:level=N`: decoding, the
# encode operation, the APEv2 tag, the move into place) and the Java Monkey's
# Audio tool (libjmac-java, `jmac cN`). Prints the median time of each, the
# ratios to the Java tool, the peak memory of each and the file sizes.
# Targets: ours (both) faster than the Java tool; ours within 64 MiB.
# BENCH_SECONDS shortens the input; BENCH_PAIRS sets the runs per level (at least 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
seconds=${BENCH_SECONDS:-600}
pairs=${BENCH_PAIRS:-5}

"$top/scripts/build.sh"
bench="$build/bench/ape_compress_bench"
cli="$build/zelvanto-cli"
jmac=/usr/share/java/jmac.jar

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The command line runs with settings of its own, not the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/cli"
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
peak() { cut -d' ' -f2 "$1" | sort -n | tail -n 1; }

for level in 2000 4000; do
  : >"$work/ours.times"
  : >"$work/cli.times"
  : >"$work/java.times"
  for _ in $(seq "$pairs"); do
    rm -f "$work/ours.ape" "$work/java.ape" "$work/cli/input.ape"
    measure "$bench" "$level" "$input" "$work/ours.ape" >>"$work/ours.times"
    measure "$cli" convert -q --no-tags --overwrite replace -o "$work/cli" -f "ape:level=$level" "$input" \
      >>"$work/cli.times"
    measure java -jar "$jmac" "c$level" "$input" "$work/java.ape" >>"$work/java.times"
  done
  ours_t=$(cut -d' ' -f1 "$work/ours.times" | median)
  cli_t=$(cut -d' ' -f1 "$work/cli.times" | median)
  java_t=$(cut -d' ' -f1 "$work/java.times" | median)
  ours_m=$(peak "$work/ours.times")
  cli_m=$(peak "$work/cli.times")
  java_m=$(peak "$work/java.times")
  ours_size=$(stat -c %s "$work/ours.ape")
  cli_size=$(stat -c %s "$work/cli/input.ape")
  java_size=$(stat -c %s "$work/java.ape")
  same=$(cmp -s "$work/ours.ape" "$work/java.ape" && echo "byte-identical" || echo "different bytes")
  cli_same=$(cmp -s "$work/cli/input.ape" "$work/ours.ape" && echo "the compressor's bytes" || echo "other bytes")
  awk -v l="$level" -v p="$pairs" -v ot="$ours_t" -v ct="$cli_t" -v jt="$java_t" -v om="$ours_m" -v cm="$cli_m" \
      -v jm="$java_m" -v os="$ours_size" -v cs="$cli_size" -v js="$java_size" -v same="$same" -v cs2="$cli_same" 'BEGIN {
    printf "level %d, median of %d runs each:\n", l, p
    printf "  MonkeysAudioCompressor:   %7.2f s  peak %6.1f MiB  %d bytes\n", ot, om / 1024, os
    printf "  zelvanto-cli convert:     %7.2f s  peak %6.1f MiB  %d bytes (%s)\n", ct, cm / 1024, cs, cs2
    printf "  Java tool (jmac c%d):    %7.2f s  peak %6.1f MiB  %d bytes (%s)\n", l, jt, jm / 1024, js, same
    printf "  time ratio compressor / Java: %.3f (target < 1: %s)\n", ot / jt, (ot < jt ? "met" : "missed")
    printf "  time ratio zelvanto-cli / Java: %.3f (target < 1: %s)\n", ct / jt, (ct < jt ? "met" : "missed")
    printf "  peak memory: compressor %.1f MiB, zelvanto-cli %.1f MiB (target <= 64: %s)\n", om / 1024, cm / 1024,
      (om <= 65536 && cm <= 65536 ? "met" : "missed")
  }'
done
