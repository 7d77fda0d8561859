#!/usr/bin/env bash
# Ten minutes of 24-bit 96 kHz stereo converted to 16-bit 44.1 kHz, once by
# AudioConverter (bench/resample_bench) and once by `sox -D ... rate -v`, on
# the same file in the same run. Prints wall time, CPU time and peak memory of
# both and the ratios ours / sox (best of RUNS runs each), and how far the two
# outputs differ.
#
# Usage: bench/resample.sh [BUILD_DIR]   (environment: SECONDS_OF_AUDIO=600, RUNS=3)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
bench=$build/bench/resample_bench
length=${SECONDS_OF_AUDIO:-600}
runs=${RUNS:-3}
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Left: an exponential sweep over the whole band; right: pink noise.
sox -D -n -r 96000 -b 24 -c 2 "$work/in.wav" synth "$length" sine 20:44000 pinknoise gain -3

# Runs a command RUNS times; prints the best "wall cpu maxkB".
measure() {
    local best=""
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null
        read -r wall user sys mem <"$work/time"
        local cpu
        cpu=$(echo "$user + $sys" | bc)
        if [ -z "$best" ] || [ "$(echo "$wall < ${best%% *}" | bc)" = 1 ]; then
            best="$wall $cpu $mem"
        fi
    done
    echo "$best"
}

read -r ours_wall ours_cpu ours_mem < <(measure "$bench" "$work/in.wav" "$work/ours.wav" 44100 16)
read -r sox_wall sox_cpu sox_mem < <(measure sox -D "$work/in.wav" -b 16 "$work/sox.wav" rate -v 44100)

ours_frames=$(soxi -s "$work/ours.wav")
sox_frames=$(soxi -s "$work/sox.wav")
difference=$(sox -m -v 1 "$work/ours.wav" -v -1 "$work/sox.wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')

printf '%s s of 24-bit 96 kHz stereo -> 16-bit 44.1 kHz, best of %s runs\n' "$length" "$runs"
printf '%-22s %10s %10s %12s %10s\n' "" "wall s" "cpu s" "peak kB" "frames"
printf '%-22s %10s %10s %12s %10s\n' "AudioConverter" "$ours_wall" "$ours_cpu" "$ours_mem" "$ours_frames"
printf '%-22s %10s %10s %12s %10s\n' "sox -D rate -v" "$sox_wall" "$sox_cpu" "$sox_mem" "$sox_frames"
printf 'ratio ours/sox: wall %.3f, cpu %.3f, peak memory %.3f (target: time within 1.1)\n' \
    "$(echo "$ours_wall / $sox_wall" | bc -l)" "$(echo "$ours_cpu / $sox_cpu" | bc -l)" \
    "$(echo "$ours_mem / $sox_mem" | bc -l)"
printf 'RMS of ours - sox: %s (full scale 1.0)\n' "$difference"
