#!/usr/bin/env bash
# What loudness tags add to a conversion: 16 three-minute 16-bit stereo WAVE
# files (two albums of eight, one folder each) to FLAC at level 5, without and
# with `--replaygain album`, alternately in the same run (BENCH_PAIRS pairs, at
# least 5). With it, every decoded frame also goes through the EBU R128 meter
# (integrated loudness and 4x true peak), each output gets its track values
# with its tags, and at the end of the batch the album values are written
# into the placed outputs in place (each album as soon as its files are done).
# A run with --replaygain track between the two shows the measurement alone.
# Prints the median wall time of each, the median of the per-pair ratios and
# the added time, and the median ratios of CPU time.
# Target: at most 10 % added time.
# BENCH_SECONDS shortens the files; BENCH_JOBS sets --jobs (default 4, so that
# the run does not depend on what else the machine does).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
seconds=${BENCH_SECONDS:-180}
pairs=${BENCH_PAIRS:-5}
jobs=${BENCH_JOBS:-4}
if [ "$pairs" -lt 5 ]; then
  echo "BENCH_PAIRS must be at least 5" >&2
  exit 2
fi

"$top/scripts/build.sh"
cli="$build/zelvanto-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The command line runs with settings of its own, not the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/in/album-a" "$work/in/album-b"

echo "Generating 16 files of ${seconds} s of 16-bit stereo pink noise..." >&2
for i in $(seq 1 16); do
  folder=$([ "$i" -le 8 ] && echo album-a || echo album-b)
  # Each file at its own level, independent noise per channel.
  sox -R -n -r 44100 -b 16 -c 2 "$work/in/$folder/track$i.wav" synth "$seconds" pinknoise pinknoise \
    vol "0.$((20 + i * 3))"
done

run() { # mode → seconds of wall time; the CPU time (user + system) goes to $work/cpu
  rm -rf "$work/out"
  /usr/bin/time -f '%e %U %S' -o "$work/time" \
    "$cli" convert -q --overwrite replace -j "$jobs" -o "$work/out" -f flac:level=5 "$@" "$work/in"
  awk '{printf "%.3f\n", $2 + $3}' "$work/time" >"$work/cpu"
  awk '{printf "%.3f\n", $1}' "$work/time"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

: >"$work/plain"
: >"$work/loudness"
: >"$work/track"
: >"$work/ratios"
: >"$work/track-ratios"
: >"$work/cpu-ratios"
: >"$work/track-cpu-ratios"
for pair in $(seq "$pairs"); do
  # Alternate which of the two runs first; a run with --replaygain track
  # (the measurement without the album update) goes between them.
  if [ $((pair % 2)) -eq 1 ]; then
    plain=$(run --replaygain off) && plain_cpu=$(cat "$work/cpu")
    track=$(run --replaygain track) && track_cpu=$(cat "$work/cpu")
    loud=$(run --replaygain album) && loud_cpu=$(cat "$work/cpu")
  else
    loud=$(run --replaygain album) && loud_cpu=$(cat "$work/cpu")
    track=$(run --replaygain track) && track_cpu=$(cat "$work/cpu")
    plain=$(run --replaygain off) && plain_cpu=$(cat "$work/cpu")
  fi
  awk -v a="$loud_cpu" -v b="$plain_cpu" 'BEGIN{printf "%.4f\n", a / b}' >>"$work/cpu-ratios"
  awk -v a="$track_cpu" -v b="$plain_cpu" 'BEGIN{printf "%.4f\n", a / b}' >>"$work/track-cpu-ratios"
  echo "$plain" >>"$work/plain"
  echo "$loud" >>"$work/loudness"
  echo "$track" >>"$work/track"
  awk -v a="$loud" -v b="$plain" 'BEGIN{printf "%.4f\n", a / b}' >>"$work/ratios"
  awk -v a="$track" -v b="$plain" 'BEGIN{printf "%.4f\n", a / b}' >>"$work/track-ratios"
  echo "pair $pair: without ${plain} s, track ${track} s, album ${loud} s" >&2
done

# The last run was with or without; make sure the album values are there.
run --replaygain album >/dev/null
metaflac --show-tag=REPLAYGAIN_ALBUM_GAIN "$work/out/album-a/track1.flac" "$work/out/track1.flac" 2>/dev/null |
  head -n 1 >&2 || true

plain_t=$(median <"$work/plain")
loud_t=$(median <"$work/loudness")
track_t=$(median <"$work/track")
ratio=$(median <"$work/ratios")
track_ratio=$(median <"$work/track-ratios")
cpu_ratio=$(median <"$work/cpu-ratios")
track_cpu_ratio=$(median <"$work/track-cpu-ratios")
awk -v p="$plain_t" -v l="$loud_t" -v t="$track_t" -v r="$ratio" -v tr="$track_ratio" -v n="$pairs" -v j="$jobs" \
    -v s="$seconds" -v cr="$cpu_ratio" -v tcr="$track_cpu_ratio" 'BEGIN {
  printf "16 files of %d s to FLAC level 5, --jobs %d, median of %d pairs:\n", s, j, n
  printf "  without loudness tags:     %7.2f s\n", p
  printf "  with --replaygain track:   %7.2f s  (ratio %.3f, added %.1f %%)\n", t, tr, (tr - 1) * 100
  printf "  with --replaygain album:   %7.2f s\n", l
  printf "  median ratio album / without: %.3f, added time %.1f %% (target <= 10 %%: %s)\n", r, (r - 1) * 100,
    (r <= 1.10 ? "met" : "missed")
  printf "  CPU time (user + system), median ratio to without: track %.3f, album %.3f\n", tcr, cr
  printf "  (the meter runs beside each conversion: wall time hides its CPU time only on idle cores)\n"
}'
