#!/usr/bin/env bash
# Ten minutes of 16-bit stereo WAVE to MP3 at V2 and to Ogg Vorbis at quality
# 5 and 8: zelvanto-cli against `lame -V2 --noreplaygain` and `oggenc` on the
# same file, in alternating pairs (bench/pairs.sh). Prints the median time
# ratios. Targets: MP3 <= 1.02, Vorbis <= 1.03.
# BENCH_SECONDS shortens the input; BENCH_PAIRS sets the pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
seconds=${BENCH_SECONDS:-600}
. "$top/bench/pairs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pair_private_home "$work"
mkdir -p "$work/ours" "$work/ref"

in=$work/input.wav
sox -n -r 44100 -b 16 -c 2 "$in" synth "$seconds" pinknoise vol 0.5
clean="rm -rf '$work/ours'/* '$work/ref'/*"

pairs "WAV 16/44.1 -> MP3 V2" 1.02 \
  "exec '$cli' convert -q --overwrite replace -o '$work/ours' -f mp3:vbr=2 '$in'" \
  "exec lame --quiet -V2 --noreplaygain '$in' '$work/ref/input.mp3'" "$clean"
for q in 5 8; do
  pairs "WAV 16/44.1 -> Vorbis q$q" 1.03 \
    "exec '$cli' convert -q --overwrite replace -o '$work/ours' -f ogg:quality=$q '$in'" \
    "exec oggenc -Q -q$q -o '$work/ref/input.ogg' '$in'" "$clean"
done
