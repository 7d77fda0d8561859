# Sourced by the speed benches: runs our command and the reference's in
# alternating pairs and prints the median of the pair ratios, so that a change
# of machine load between two runs hits both sides of a pair alike.
#
#   pairs LABEL TARGET OURS REFERENCE [CLEANUP]
#
# OURS, REFERENCE and CLEANUP are shell command lines (run by bash -c; output
# discarded). Each pair runs both once, the order swapped from one pair to the
# next; CLEANUP runs after every command. BENCH_PAIRS sets the number of pairs
# (at least 5; default 7). Prints one line per pair and a summary line:
#   LABEL: wall ratio median R (pairs: ...), cpu ratio median C, ours Ws / reference Ws, peak MiB / MiB  [target <= T: met]
# and appends "LABEL|R|C|T" to $BENCH_SUMMARY when that is set.

BENCH_PAIRS=${BENCH_PAIRS:-7}
if [ "$BENCH_PAIRS" -lt 5 ]; then BENCH_PAIRS=5; fi

# Runs a command line once; prints "wall cpu peak-KiB".
pair_measure() {
  local timing start end
  timing=$(mktemp)
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$timing" bash -c "$1" >/dev/null 2>&1 || {
    echo "command failed: $1" >&2
    rm -f "$timing"
    return 1
  }
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" '{ printf "%.4f %.3f %d\n", (e - s) / 1e9, $1 + $2, $3 }' "$timing"
  rm -f "$timing"
}

pair_median() { # numbers on stdin, one a line
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

pairs() {
  local label=$1 target=$2 ours=$3 reference=$4 cleanup=${5:-true}
  local i ow oc om rw rc rm ratios="" cpu_ratios="" ours_walls="" ref_walls="" ours_mem=0 ref_mem=0
  for i in $(seq 1 "$BENCH_PAIRS"); do
    if [ $((i % 2)) -eq 1 ]; then
      read -r ow oc om < <(pair_measure "$ours") || return 1
      bash -c "$cleanup"
      read -r rw rc rm < <(pair_measure "$reference") || return 1
      bash -c "$cleanup"
    else
      read -r rw rc rm < <(pair_measure "$reference") || return 1
      bash -c "$cleanup"
      read -r ow oc om < <(pair_measure "$ours") || return 1
      bash -c "$cleanup"
    fi
    ratios+="$(awk -v a="$ow" -v b="$rw" 'BEGIN { printf "%.4f", a / b }') "
    cpu_ratios+="$(awk -v a="$oc" -v b="$rc" 'BEGIN { if (b > 0) printf "%.4f", a / b; else print 0 }') "
    ours_walls+="$ow "
    ref_walls+="$rw "
    [ "$om" -gt "$ours_mem" ] && ours_mem=$om
    [ "$rm" -gt "$ref_mem" ] && ref_mem=$rm
    printf '  %s pair %d: ours %.3fs (cpu %.2fs)  reference %.3fs (cpu %.2fs)\n' "$label" "$i" "$ow" "$oc" "$rw" "$rc" >&2
  done
  local median cpu_median ours_median ref_median verdict
  median=$(tr ' ' '\n' <<<"$ratios" | grep . | pair_median)
  cpu_median=$(tr ' ' '\n' <<<"$cpu_ratios" | grep . | pair_median)
  ours_median=$(tr ' ' '\n' <<<"$ours_walls" | grep . | pair_median)
  ref_median=$(tr ' ' '\n' <<<"$ref_walls" | grep . | pair_median)
  verdict=$(awk -v r="$median" -v t="$target" 'BEGIN { print (r <= t ? "met" : "missed") }')
  printf '%s: wall ratio %.3f (pairs: %s), cpu ratio %.3f; ours %.3fs, reference %.3fs; peak %.1f / %.1f MiB [target <= %s: %s]\n' \
    "$label" "$median" "${ratios% }" "$cpu_median" "$ours_median" "$ref_median" \
    "$(awk -v m="$ours_mem" 'BEGIN { print m / 1024 }')" "$(awk -v m="$ref_mem" 'BEGIN { print m / 1024 }')" \
    "$target" "$verdict"
  if [ -n "${BENCH_SUMMARY:-}" ]; then
    echo "$label|$median|$cpu_median|$target|$ours_median|$ref_median" >>"$BENCH_SUMMARY"
  fi
  PAIRS_MEDIAN=$median
  PAIRS_OURS_MEDIAN=$ours_median
  PAIRS_REF_MEDIAN=$ref_median
}

# A private home, so that the user's settings play no part.
pair_private_home() {
  export HOME=$1/home XDG_CONFIG_HOME=$1/home/.config XDG_DATA_HOME=$1/home/.local/share TMPDIR=$1/tmp
  mkdir -p "$HOME" "$TMPDIR"
}
