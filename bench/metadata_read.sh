#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the tags of 300 tagged files (FLAC, MP3, M4A) with zelvanto's
# metadataFromFile and with python3 mutagen (one process for all files), and
# prints the time and peak-memory ratios.
# Usage: bench/metadata_read.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench="$build/bench/metadata_read_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 2 sine 440
ffmpeg -v error -f lavfi -i color=c=blue:s=500x500 -frames:v 1 "$work/cover.jpg"
flac --silent -o "$work/base.flac" "$work/tone.wav"
metaflac --set-tag=TITLE=Title --set-tag=ARTIST=Artist --set-tag=ALBUM=Album --set-tag=TRACKNUMBER=3 \
    --import-picture-from="$work/cover.jpg" "$work/base.flac"
lame --quiet -b 128 --tt Title --ta Artist --tl Album --tn 3/12 --ti "$work/cover.jpg" "$work/tone.wav" "$work/base.mp3"
ffmpeg -v error -i "$work/tone.wav" -c:a aac -b:a 96k -metadata title=Title -metadata artist=Artist "$work/base.m4a"
for i in $(seq 1 100); do
    for ext in flac mp3 m4a; do cp "$work/base.$ext" "$work/f$i.$ext"; done
done
files=("$work"/f*.*)

measure() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1; }
# warm the page cache
cat "${files[@]}" > /dev/null
read -r ours_time ours_memory < <(measure "$bench" "${files[@]}")
read -r ref_time ref_memory < <(measure /usr/bin/python3 -c '
import sys, mutagen
titled = 0
for path in sys.argv[1:]:
    f = mutagen.File(path)
    if f is not None and f.tags is not None:
        titled += 1
print(titled)' "${files[@]}")

echo "files: ${#files[@]}"
echo "zelvanto metadataFromFile: ${ours_time} s, ${ours_memory} KiB peak"
echo "python3 mutagen:           ${ref_time} s, ${ref_memory} KiB peak"
awk -v a="$ours_time" -v b="$ref_time" 'BEGIN { if (b > 0) printf "time ratio (ours / mutagen): %.2f\n", a / b }'
awk -v a="$ours_memory" -v b="$ref_memory" 'BEGIN { printf "memory ratio (ours / mutagen): %.2f\n", a / b }'
