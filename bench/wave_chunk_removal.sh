#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Removing a filler chunk from a large WAVE file with ZNWAVFile against
# rewriting the same file with ffmpeg (-c copy) and against a plain cp, on the
# same input in the same run. Prints seconds, peak memory and the ratios.
set -eu
build=${1:-build}
seconds=${SECONDS_OF_AUDIO:-600}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

sox -n -r 48000 -c 2 -b 24 "$dir/plain.wav" synth "$seconds" sine 440
# A 4000-byte FLLR chunk before the data chunk, as some encoders write it.
/usr/bin/python3 - "$dir/plain.wav" "$dir/input.wav" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.index(b"data")
filler = b"FLLR" + struct.pack("<I", 4000) + bytes(4000)
out = bytearray(data[:at] + filler + data[at:])
out[4:8] = struct.pack("<I", len(out) - 8)
open(sys.argv[2], "wb").write(out)
PY
size=$(stat -c %s "$dir/input.wav")

measure() { # label, command...
    label=$1; shift
    cp "$dir/input.wav" "$dir/work.wav"
    cat "$dir/work.wav" > /dev/null
    /usr/bin/time -f '%e %U %S %M' -o "$dir/time" "$@"
    read -r elapsed user system memory < "$dir/time"
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    printf '%-10s %6.2f s elapsed %6.2f s cpu %8d KiB\n' "$label" "$elapsed" "$cpu" "$memory"
    eval "${label}_time=$elapsed; ${label}_cpu=$cpu; ${label}_memory=$memory"
}

echo "input: $seconds s of 24-bit stereo at 48 kHz, $size bytes"
measure zelvanto "$build/bench/wave_chunk_removal_bench" "$dir/work.wav" FLLR
test "$(stat -c %s "$dir/work.wav")" -eq $((size - 4008))
measure ffmpeg ffmpeg -v error -y -i "$dir/work.wav" -c copy "$dir/ffmpeg.wav"
measure cp cp "$dir/work.wav" "$dir/cp.wav"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "time ratio zelvanto/ffmpeg:   $(ratio "$zelvanto_time" "$ffmpeg_time")"
echo "cpu ratio zelvanto/ffmpeg:    $(ratio "$zelvanto_cpu" "$ffmpeg_cpu")"
echo "time ratio zelvanto/cp:       $(ratio "$zelvanto_time" "$cp_time")"
echo "(zelvanto's elapsed time includes the fdatasync before the atomic rename; ffmpeg and cp do not sync)"
echo "memory ratio zelvanto/ffmpeg: $(ratio "$zelvanto_memory" "$ffmpeg_memory")"
