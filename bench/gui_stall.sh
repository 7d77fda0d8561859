#!/usr/bin/env bash
# The longest main-thread stall of the desktop window while a batch of 64
# ten-second files runs to FLAC and MP3 (target: under 50 ms). Alternates, in
# one run, batches as the window runs them and batches whose files' tags were
# read beforehand (so a job starting needs no tag read), at least 5 pairs,
# and prints the median stall of each and their ratio: the part of the stall
# that is the main thread waiting for the tagging thread when a job starts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_BUILD_DIR:-$top/build}
bench="$build/bench/gui_stall_bench"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 2; }
pairs=${PAIRS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR" "$work/in"
chmod 700 "$XDG_RUNTIME_DIR"

for i in $(seq -w 1 64); do
  sox -n -r 44100 -b 16 -c 2 "$work/in/track$i.flac" synth 10 pinknoise vol 0.5
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
cold=() warm=() coldStart=() warmStart=()
for pair in $(seq "$pairs"); do
  for mode in cold warm; do
    rm -rf "$work/out" "$HOME/.config"
    mkdir -p "$work/out"
    flag=""
    [ "$mode" = warm ] && flag=--preloaded
    line=$("$bench" "$work/in" "$work/out" $flag 2>"$work/$mode-$pair.log")
    echo "pair $pair $mode: max stall $(echo "$line" | cut -d' ' -f1) ms, p99 tick $(echo "$line" | cut -d' ' -f2) ms," \
         "ticks over 50 ms $(echo "$line" | cut -d' ' -f3), batch $(echo "$line" | cut -d' ' -f4) s," \
         "longest job start $(echo "$line" | cut -d' ' -f5) ms, batch end $(echo "$line" | cut -d' ' -f6) ms;" \
         "longest event:$(grep -m1 ' ms  event ' "$work/$mode-$pair.log" || echo ' none over 5 ms')"
    if [ "$mode" = cold ]; then
      cold+=("$(echo "$line" | cut -d' ' -f1)")
      coldStart+=("$(echo "$line" | cut -d' ' -f5)")
    else
      warm+=("$(echo "$line" | cut -d' ' -f1)")
      warmStart+=("$(echo "$line" | cut -d' ' -f5)")
    fi
  done
done
echo "longest events of the last batch as the window runs it:"
cat "$work/cold-$pairs.log"
c=$(printf '%s\n' "${cold[@]}" | median)
w=$(printf '%s\n' "${warm[@]}" | median)
echo "median max stall: ${c} ms as run (target < 50 ms), ${w} ms with the tags read beforehand"
awk -v c="$c" -v w="$w" 'BEGIN{printf "ratio (as run / tags read beforehand): %.2f\n", (w > 0 ? c / w : 0)}'
cs=$(printf '%s\n' "${coldStart[@]}" | median)
ws=$(printf '%s\n' "${warmStart[@]}" | median)
echo "median longest job start (the controller starting the next job): ${cs} ms as run, ${ws} ms with the tags read beforehand"
awk -v c="$cs" -v w="$ws" 'BEGIN{printf "ratio (as run / tags read beforehand): %.2f\n", (w > 0 ? c / w : 0)}'
