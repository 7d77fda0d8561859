#!/usr/bin/env bash
# Peak memory of one job on a one-hour file: `zelvanto-cli convert` of a
# one-hour 16-bit stereo WAVE file to FLAC (-j 1), beside `flac` on the same
# file in the same run, and the time of both.
# Target: zelvanto-cli's peak RSS <= 64 MiB.
# BENCH_SECONDS shortens the input; BENCH_RUNS sets the runs per tool (the
# median counts); BENCH_MP3=1 also converts the hour as an MP3 file, which
# opens FFmpeg's module.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
seconds=${BENCH_SECONDS:-3600}
runs=${BENCH_RUNS:-3}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >&2
fi
cmake --build "$build" --target zelvanto-cli >&2
cli="$build/zelvanto-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$work/ours" "$work/flac"
input="$work/hour.wav"
echo "Generating ${seconds} s of 16-bit stereo audio..." >&2
# Pink noise under a slow sweep: compresses about like music.
sox -n -r 44100 -b 16 -c 2 "$input" synth "$seconds" pinknoise synth "$seconds" sine mix 100-2000 vol 0.4 2>/dev/null
ls -l "$input" >&2

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/ours.txt"
: >"$work/flac.txt"
for _ in $(seq "$runs"); do
  rm -f "$work/ours/hour.flac" "$work/flac/hour.flac"
  /usr/bin/time -f '%e %M' -o "$work/t" "$cli" convert -j 1 -f flac -o "$work/ours" --quiet "$input"
  cat "$work/t" >>"$work/ours.txt"
  /usr/bin/time -f '%e %M' -o "$work/t" flac -s -o "$work/flac/hour.flac" "$input"
  cat "$work/t" >>"$work/flac.txt"
done
test -s "$work/ours/hour.flac"
flac -t -s "$work/ours/hour.flac"

ours_time=$(awk '{ print $1 }' "$work/ours.txt" | median)
ours_memory=$(awk '{ print $2 }' "$work/ours.txt" | median)
flac_time=$(awk '{ print $1 }' "$work/flac.txt" | median)
flac_memory=$(awk '{ print $2 }' "$work/flac.txt" | median)
awk -v ot="$ours_time" -v om="$ours_memory" -v ft="$flac_time" -v fm="$flac_memory" -v s="$seconds" 'BEGIN {
  printf "%d s WAVE -> FLAC, median of the runs\n", s
  printf "zelvanto-cli convert -j 1: %7.2f s  peak %6.1f MiB\n", ot, om / 1024
  printf "flac:                      %7.2f s  peak %6.1f MiB\n", ft, fm / 1024
  printf "peak memory of one job <= 64 MiB: %s\n", (om <= 65536 ? "met" : "missed")
}'
if [ "${BENCH_MP3:-0}" = 1 ]; then
  lame --quiet -V2 --noreplaygain "$input" "$work/hour.mp3"
  rm -f "$work/ours/hour.flac"
  /usr/bin/time -f '%e %M' -o "$work/t" "$cli" convert -j 1 -f flac -o "$work/ours" --quiet "$work/hour.mp3"
  test -s "$work/ours/hour.flac"
  read -r mp3_time mp3_memory <"$work/t"
  awk -v t="$mp3_time" -v m="$mp3_memory" 'BEGIN {
    printf "zelvanto-cli convert -j 1 of the MP3 (FFmpeg module): %7.2f s  peak %6.1f MiB (<= 64 MiB: %s)\n",
      t, m / 1024, (m <= 65536 ? "met" : "missed")
  }'
fi
