#!/usr/bin/env bash
# Decoding speed and memory of Zelvanto's decoders against the reference
# decoders on the same files, made here: a 60-second stereo tone with noise,
# encoded by sox, ffmpeg, lame, wavpack, mpcenc and the Java Monkey's Audio
# encoder. Prints wall-clock seconds, CPU seconds (user + system) and peak
# memory (KiB) for both, and the ratios ours / reference (below 1 is faster).
# The reference tools may decode on several threads (ffmpeg does for Apple
# Lossless and True Audio); our decoders use one, since files are converted
# in parallel.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
bench="$build/bench/decoders_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds=${SECONDS_OF_AUDIO:-60}
gen() { sox -r 44100 -n -r 44100 -c 2 -b 16 -t wavpcm "$@"; }
gen "$work/tone.wav" synth "$seconds" sine 200-4000 sine 440 gain -6
gen "$work/noise.wav" synth "$seconds" whitenoise vol 0.05
sox -m "$work/tone.wav" "$work/noise.wav" -t wavpcm "$work/src16.wav"
sox "$work/src16.wav" -b 24 "$work/pcm24.wav"
sox "$work/src16.wav" -b 24 "$work/pcm24.aiff"
ff() { ffmpeg -v error -nostdin -y -i "$work/src16.wav" "$@"; }
ff -c:a alac "$work/alac.m4a"
ff -c:a aac -b:a 192k "$work/aac.m4a"
ff -c:a wmav2 "$work/wma.wma"
ff "$work/tta.tta"
lame --quiet -V2 "$work/src16.wav" "$work/lame.mp3"
wavpack -q -y "$work/src16.wav" -o "$work/wv.wv"
mpcenc --silent --overwrite "$work/src16.wav" "$work/mpc.mpc"
java -jar /usr/share/java/jmac.jar c2000 "$work/src16.wav" "$work/ape.ape" >/dev/null 2>&1

measure() { # command... -> "wall cpu kib"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}
best() { # runs three times, keeps the fastest
    local bestline="" line
    for _ in 1 2 3; do
        line=$(measure "$@")
        if [ -z "$bestline" ] || awk -v a="${line%% *}" -v b="${bestline%% *}" 'BEGIN{exit !(a<b)}'; then
            bestline=$line
        fi
    done
    echo "$bestline"
}

printf '%-11s %-9s %7s %7s %9s %7s %7s %9s %6s %6s\n' file reference ours_s ours_cpu ours_KiB ref_s ref_cpu ref_KiB wall× cpu×
for f in pcm24.wav pcm24.aiff alac.m4a aac.m4a lame.mp3 wma.wma wv.wv ape.ape tta.tta mpc.mpc; do
    path="$work/$f"
    case "$f" in
        wv.wv) refname="wvunpack"; ref=(wvunpack -q -y -r "$path" -o /dev/null) ;;
        mpc.mpc) refname="mpcdec"; ref=(mpcdec "$path" /dev/null) ;;
        *) refname="ffmpeg"; ref=(ffmpeg -v error -nostdin -y -i "$path" -f s16le /dev/null) ;;
    esac
    read -r ot oc om < <(best "$bench" "$path")
    read -r rt rc rm < <(best "${ref[@]}")
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a/b; else print "n/a" }'; }
    printf '%-11s %-9s %7s %7s %9s %7s %7s %9s %6s %6s\n' "$f" "$refname" "$ot" "$oc" "$om" "$rt" "$rc" "$rm" \
        "$(ratio "$ot" "$rt")" "$(ratio "$oc" "$rc")"
done
