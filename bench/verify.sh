#!/usr/bin/env bash
# The cost of verification: 16 three-minute 16-bit stereo WAVE files to FLAC
# (level 5, --jobs = processors) without and with --verify, alternating, in
# PAIRS pairs (default 7); prints each pair's ratio and the median added
# time. libFLAC's own verify (flac:verify=yes) is measured in the same
# rounds for comparison, and so is the reference tools' floor: what `flac
# -t` (a full decode) adds to `flac -5` on the same 16 files, run as many at
# once as there are processors. Target: at most 15 % added by --verify.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cli=${ZELVANTO_CLI:-$top/build/zelvanto-cli}
pairs=${PAIRS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR" "$work/in" "$work/out"

# Pink noise shaped like music: most energy low, a slow swell, a 12 kHz roll-off.
for i in $(seq -w 1 16); do
  sox -n -r 44100 -b 16 -c 2 "$work/in/track$i.wav" synth 180 pinknoise tremolo 0.$i 40 lowpass 12000 vol 0.5
done

seconds() {
  local s e
  rm -rf "$work/out"
  s=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN{printf "%.3f", e-s}'
}
run() { "$cli" convert -q --overwrite replace -o "$work/out" "$@" "$work/in"; }

cpus=$(nproc)
reference_encode() {
  ls "$work"/in/*.wav | xargs -P "$cpus" -I{} sh -c 'flac -5 -s -f -o "$0/ref/$(basename {} .wav).flac" {}' "$work"
}
reference_test() { ls "$work"/ref/*.flac | xargs -P "$cpus" -I{} flac -t -s {}; }
mkdir -p "$work/ref"

plain_ratios=() flac_ratios=() floor_ratios=()
for k in $(seq 1 "$pairs"); do
  without=$(seconds run -f flac:level=5)
  with=$(seconds run --verify -f flac:level=5)
  libflac=$(seconds run -f flac:level=5,verify=yes)
  plain_ratios+=("$(awk -v a="$with" -v b="$without" 'BEGIN{printf "%.4f", a/b}')")
  flac_ratios+=("$(awk -v a="$libflac" -v b="$without" 'BEGIN{printf "%.4f", a/b}')")
  encode=$(seconds reference_encode)
  decode=$(seconds reference_test)
  floor_ratios+=("$(awk -v e="$encode" -v d="$decode" 'BEGIN{printf "%.4f", (e+d)/e}')")
  echo "pair $k: without ${without}s   --verify ${with}s   flac:verify=yes ${libflac}s   flac -5 ${encode}s   flac -t ${decode}s"
done

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
m=$(median "${plain_ratios[@]}")
f=$(median "${flac_ratios[@]}")
awk -v m="$m" 'BEGIN{printf "median time ratio (--verify / without): %.3f, added %.1f %% (target <= 15 %%)\n", m, (m-1)*100}'
r=$(median "${floor_ratios[@]}")
awk -v f="$f" 'BEGIN{printf "for comparison, libFLAC verify (flac:verify=yes / without): %.3f, added %.1f %%\n", f, (f-1)*100}'
awk -v r="$r" 'BEGIN{printf "reference floor ((flac -5 + flac -t) / flac -5): %.3f, added %.1f %%\n", r, (r-1)*100}'
