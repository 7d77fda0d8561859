#!/usr/bin/env bash
# 64 ten-second WAVE files to FLAC: zelvanto-cli with --jobs = processors,
# against --jobs 1 and against as many `flac` processes at once, in one run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
cpus=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/in" "$work/out"

for i in $(seq -w 1 64); do
  sox -n -r 44100 -b 16 -c 2 "$work/in/track$i.wav" synth 10 pinknoise vol 0.5
done
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN{printf "%.3f", e-s}'; }

parallel=$(seconds "$cli" convert -q --overwrite replace -j "$cpus" -o "$work/out" -f flac:level=5 "$work/in")
rm -rf "$work/out"/*
serial=$(seconds "$cli" convert -q --overwrite replace -j 1 -o "$work/out" -f flac:level=5 "$work/in")
rm -rf "$work/out"/*
reference=$(seconds bash -c "ls '$work'/in/*.wav | xargs -P $cpus -I{} sh -c 'flac -5 -s -f -o \"$work/out/\$(basename {} .wav).flac\" {}'")
echo "processors: $cpus   --jobs $cpus: ${parallel}s   --jobs 1: ${serial}s   parallel flac: ${reference}s"
awk -v p="$parallel" -v s="$serial" -v c="$cpus" 'BEGIN{printf "speed-up: %.2f (target >= %.2f)\n", s/p, 0.8*c}'
awk -v p="$parallel" -v r="$reference" 'BEGIN{printf "time ratio (zelvanto / parallel flac): %.3f (target <= 1.1)\n", p/r}'
