#!/usr/bin/env bash
# Batches of WAVE files to FLAC -5 with --jobs = processors against as many
# `flac` processes at once (`xargs -P`), in alternating pairs
# (bench/pairs.sh): 64 files of 10 s and 16 files of 3 min of 16-bit stereo
# pink noise. The same batches at --jobs 1 and `xargs -P 1` give each side's
# speed-up (serial median / parallel median).
# Targets: time ratio <= 1.15; our speed-up >= 0.9 x flac's.
# BENCH_PAIRS sets the pairs; BENCH_BATCHES picks "64x10", "16x180" or both.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
cpus=$(nproc)
batches=${BENCH_BATCHES:-64x10 16x180}
. "$top/bench/pairs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pair_private_home "$work"

for batch in $batches; do
  count=${batch%x*}
  length=${batch#*x}
  in=$work/in-$batch
  out=$work/out
  mkdir -p "$in" "$out"
  for i in $(seq -w 1 "$count"); do
    sox -n -r 44100 -b 16 -c 2 "$in/track$i.wav" synth "$length" pinknoise vol 0.5
  done
  clean="rm -rf '$out'/*"
  reference() { # processes at once
    echo "ls '$in'/*.wav | xargs -P $1 -I{} sh -c 'exec flac -5 -s -f -o \"$out/\$(basename {} .wav).flac\" {}'"
  }
  pairs "batch $count x ${length}s -> FLAC, -j $cpus vs xargs -P $cpus flac" 1.15 \
    "exec '$cli' convert -q --overwrite replace -j $cpus -o '$out' -f flac:level=5 '$in'" \
    "$(reference "$cpus")" "$clean"
  ours_parallel=$PAIRS_OURS_MEDIAN ref_parallel=$PAIRS_REF_MEDIAN
  pairs "batch $count x ${length}s -> FLAC, -j 1 vs xargs -P 1 flac" 1.05 \
    "exec '$cli' convert -q --overwrite replace -j 1 -o '$out' -f flac:level=5 '$in'" \
    "$(reference 1)" "$clean"
  awk -v os="$PAIRS_OURS_MEDIAN" -v op="$ours_parallel" -v rs="$PAIRS_REF_MEDIAN" -v rp="$ref_parallel" \
    -v label="batch $count x ${length}s" 'BEGIN {
      ours = os / op; ref = rs / rp
      printf "%s speed-up: ours %.2f, flac %.2f, ours / flac %.3f [target >= 0.9: %s]\n",
        label, ours, ref, ours / ref, (ours / ref >= 0.9 ? "met" : "missed")
    }'
  if [ -n "${BENCH_SUMMARY:-}" ]; then
    awk -v os="$PAIRS_OURS_MEDIAN" -v op="$ours_parallel" -v rs="$PAIRS_REF_MEDIAN" -v rp="$ref_parallel" \
      -v label="batch $count x ${length}s speed-up ours / flac" \
      'BEGIN { printf "%s|%.4f||>=0.9|%.2f|%.2f\n", label, (os / op) / (rs / rp), os / op, rs / rp }' >>"$BENCH_SUMMARY"
  fi
  rm -rf "$in"
done
