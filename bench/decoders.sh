#!/usr/bin/env bash
# Decoding speed and memory of Zelvanto's decoders (to nowhere) against the
# reference decoders on the same files, made here: a 60-second stereo tone
# with noise, encoded by sox, ffmpeg, lame, wavpack, mpcenc and the Java
# Monkey's Audio encoder. Prints wall-clock seconds, CPU seconds and peak
# memory for both, as the medians of alternating pairs (bench/pairs.sh), and
# the ratios ours / reference (below 1 is faster). ffmpeg runs on one thread,
# as our decoders do (files are converted in parallel).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
bench="$build/bench/decoders_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds=${SECONDS_OF_AUDIO:-60}
declare -A target=([lame.mp3]=1.1 [wv.wv]=1.1)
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

. "$top/bench/pairs.sh"
for f in pcm24.wav pcm24.aiff alac.m4a aac.m4a lame.mp3 wma.wma wv.wv ape.ape tta.tta mpc.mpc; do
    path="$work/$f"
    case "$f" in
        wv.wv) refname="wvunpack"; ref="exec wvunpack -q -y '$path' -o /dev/null" ;;
        mpc.mpc) refname="mpcdec"; ref="exec mpcdec '$path' /dev/null" ;;
        *) refname="ffmpeg -threads 1"; ref="exec ffmpeg -v error -nostdin -threads 1 -y -i '$path' -f s16le /dev/null" ;;
    esac
    pairs "$f vs $refname" "${target[$f]:-1.1}" "exec '$bench' '$path'" "$ref"
done
