#!/usr/bin/env bash
# `zelvanto-cli decode` against the reference decoders, each writing a WAVE
# file of the same ten minutes of 16-bit stereo audio (pink noise under a
# sweep), in alternating pairs (bench/pairs.sh): FLAC against `flac -d`, MP3
# (LAME V2) against `ffmpeg -threads 1`, WavPack against `wvunpack`. Prints the
# median wall-time and CPU ratios. Targets: FLAC <= 1.0, MP3 <= 1.1,
# WavPack <= 1.1. BENCH_SECONDS shortens the input; BENCH_PAIRS sets the pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
seconds=${BENCH_SECONDS:-600}
. "$top/bench/pairs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pair_private_home "$work"
mkdir -p "$work/out"

sox -r 44100 -n -b 16 -c 2 "$work/source.wav" \
  synth "$seconds" pinknoise synth "$seconds" sine mix 100-2000 vol 0.4 2>/dev/null
flac -s -5 -o "$work/in.flac" "$work/source.wav"
lame --quiet -V2 "$work/source.wav" "$work/in.mp3"
wavpack -q -y "$work/source.wav" -o "$work/in.wv"
rm "$work/source.wav"
clean="rm -f '$work/out'/*"

pairs "decode FLAC" 1.0 \
  "exec '$cli' decode '$work/in.flac' '$work/out/ours.wav'" \
  "exec flac -d -s -f -o '$work/out/ref.wav' '$work/in.flac'" "$clean"
pairs "decode MP3" 1.1 \
  "exec '$cli' decode '$work/in.mp3' '$work/out/ours.wav'" \
  "exec ffmpeg -v error -nostdin -threads 1 -y -i '$work/in.mp3' '$work/out/ref.wav'" "$clean"
pairs "decode WavPack" 1.1 \
  "exec '$cli' decode '$work/in.wv' '$work/out/ours.wav'" \
  "exec wvunpack -q -y '$work/in.wv' -o '$work/out/ref.wav'" "$clean"
