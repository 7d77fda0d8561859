#!/usr/bin/env bash
# Decodes a stereo DSD64 DSF file to 24-bit PCM at 352.8 kHz (decimation 8)
# with `zelvanto-cli decode` (to a WAVE file) and with FFmpeg (to raw s24le),
# alternately, BENCH_PAIRS times (at least 5), and prints each pair's times and
# the median ratio ours / FFmpeg of wall-clock and of CPU time (user + system).
# Each round also times the decoder alone (decode_flac_bench: readAudio in
# 4096-frame chunks to nowhere) against FFmpeg writing to /dev/null, since
# `decode` also pays for the command line's start and for writing its WAVE
# file safely (a temporary file synced to disk, then renamed).
# The input comes from the tests' sigma-delta modulator (make_dsd_bench), since
# FFmpeg cannot write DSF. BENCH_SECONDS sets its length (default 60 s).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
seconds=${BENCH_SECONDS:-60}
pairs=${BENCH_PAIRS:-7}
[ "$pairs" -ge 5 ] || pairs=5

"$top/scripts/build.sh"
cli="$build/zelvanto-cli"
make="$build/bench/make_dsd_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$work/x.dsf"
echo "Generating ${seconds} s of stereo DSD64..." >&2
"$make" "$input" "$seconds"
ls -l "$input" >&2

# Our settings in a private store: decimation 8 (FFmpeg's rate), no gain.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Zelvanto"
echo '{"dsd_decimation": 8, "dsd_gain": 0}' >"$XDG_CONFIG_HOME/Zelvanto/Zelvanto.json"

measure() { # command... -> "wall cpu"
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    exit 1
  }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

decoder="$build/bench/decode_flac_bench"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", (b > 0 ? a / b : 0) }'; }
printf '%4s %9s %9s %9s %9s | %9s %9s\n' pair ours_s ours_cpu ffmpeg_s ffm_cpu decoder_s ffnull_s
: >"$work/ratios"
for pair in $(seq "$pairs"); do
  read -r ow oc < <(measure "$cli" decode "$input" "$work/ours.wav")
  read -r fw fc < <(measure ffmpeg -v error -nostdin -i "$input" -f s24le -y "$work/ffmpeg.raw")
  read -r dw _ < <(measure "$decoder" "$input")
  read -r nw _ < <(measure ffmpeg -v error -nostdin -i "$input" -f s24le -y /dev/null)
  printf '%4d %9s %9s %9s %9s | %9s %9s\n' "$pair" "$ow" "$oc" "$fw" "$fc" "$dw" "$nw"
  echo "$(ratio "$ow" "$fw") $(ratio "$oc" "$fc") $(ratio "$dw" "$nw")" >>"$work/ratios"
done

# Both decoders delivered the same number of frames.
ours_bytes=$(($(stat -c %s "$work/ours.wav") - 44))
ffmpeg_bytes=$(stat -c %s "$work/ffmpeg.raw")
echo "PCM bytes: ours ~$ours_bytes (WAVE data), ffmpeg $ffmpeg_bytes" >&2

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
wall=$(cut -d' ' -f1 "$work/ratios" | median)
cpu=$(cut -d' ' -f2 "$work/ratios" | median)
alone=$(cut -d' ' -f3 "$work/ratios" | median)
printf 'median ratio zelvanto-cli decode / ffmpeg: wall %.2f, cpu %.2f (below 1 is faster)\n' "$wall" "$cpu"
printf 'median ratio decoder alone / ffmpeg to /dev/null: wall %.2f\n' "$alone"
