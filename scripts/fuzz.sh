#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ (or
# $ZELVANTO_FUZZ_BUILD_DIR) and runs them.
# Usage: scripts/fuzz.sh TARGET|all SECONDS
#   TARGET is decoder, metadata, container, midi or naming; "all" runs each
#   in turn. Runs go on from the corpus in fuzz-corpus/TARGET/ (kept between
#   runs; seeded at the first run with small files the reference tools make;
#   the inputs of fuzz/regressions/TARGET/ are added to it every run). A finding stops
#   the run with a non-zero status; libFuzzer's crash-* file is left in
#   fuzz-findings/TARGET/. The last lines of each run's log (cov, ft, exec/s)
#   are in fuzz-findings/TARGET.log.
#   ZELVANTO_FUZZ_JOBS=N builds with N jobs (default: the number of cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_FUZZ_BUILD_DIR:-$top/build-fuzz}
corpora=${ZELVANTO_FUZZ_CORPUS_DIR:-$top/fuzz-corpus}
findings=${ZELVANTO_FUZZ_FINDINGS_DIR:-$top/fuzz-findings}
targets=(decoder metadata container midi naming)

if [ $# -ne 2 ]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
which=$1
seconds=$2
if [ "$which" = all ]; then
  selected=("${targets[@]}")
else
  selected=("$which")
fi

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELVANTO_FUZZ=ON -DZELVANTO_BUILD_TESTS=OFF -DZELVANTO_BUILD_GUI=OFF >&2
fi
build_targets=()
for t in "${selected[@]}"; do build_targets+=("fuzz-$t"); done
cmake --build "$build" -j "${ZELVANTO_FUZZ_JOBS:-$(nproc)}" --target "${build_targets[@]}" >&2

# One short file of every format, made by the reference tools, with the
# extension byte the decoder and metadata targets read first.
seed_audio() {
  local corpus=$1 scratch
  scratch=$(mktemp -d)
  sox -n -r 44100 -c 2 -b 16 "$scratch/tone.wav" synth 0.05 sine 440 sine 660 2>/dev/null
  sox -n -r 8000 -c 1 -b 16 "$scratch/mono8k.wav" synth 0.1 sine 300 2>/dev/null
  local -A made=(
    [wav]="cp $scratch/tone.wav OUT"
    [aiff]="sox $scratch/tone.wav OUT"
    [caf]="ffmpeg -v quiet -i $scratch/tone.wav -c:a alac -f caf OUT"
    [m4a]="ffmpeg -v quiet -i $scratch/tone.wav -c:a aac -f ipod OUT"
    [mp3]="lame --quiet $scratch/tone.wav OUT"
    [wma]="ffmpeg -v quiet -i $scratch/tone.wav -c:a wmav2 -f asf OUT"
    [flac]="flac -s -f -o OUT $scratch/tone.wav"
    [oga]="flac -s -f --ogg -o OUT $scratch/tone.wav"
    [ogg]="oggenc -Q -o OUT $scratch/tone.wav"
    [opus]="opusenc --quiet $scratch/tone.wav OUT"
    [spx]="speexenc $scratch/mono8k.wav OUT"
    [tta]="ffmpeg -v quiet -i $scratch/tone.wav -f tta OUT"
    [wv]="wavpack -q -y $scratch/tone.wav -o OUT"
    [mpc]="mpcenc --silent --overwrite $scratch/tone.wav OUT"
    [au]="sox $scratch/tone.wav -t au OUT"
    [w64]="sox $scratch/tone.wav -t w64 OUT"
    [ape]="java -jar /usr/share/java/jmac.jar c1000 $scratch/tone.wav OUT"
  )
  # DSD files: a DSF and a DSDIFF of two channels of the idle pattern.
  /usr/bin/python3 - "$scratch" <<'PY'
import struct, sys
d = sys.argv[1]
data = b"\x69" * 8192
dsf = (b"DSD " + struct.pack("<QQQ", 28, 28 + 52 + 12 + len(data), 0) +
       b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, 2, 2, 2822400, 1, 4096 * 8, 4096, 0) +
       b"data" + struct.pack("<Q", 12 + len(data)) + data)
open(d + "/seed.dsf", "wb").write(dsf)
prop = (b"SND " + b"FS  " + struct.pack(">QI", 4, 2822400) + b"CHNL" + struct.pack(">QH", 10, 2) + b"SLFTSRGT" +
        b"CMPR" + struct.pack(">Q", 20) + b"DSD " + bytes([14]) + b"not compressed" + b"\0")
body = (b"DSD " + b"FVER" + struct.pack(">QI", 4, 0x01050000) + b"PROP" + struct.pack(">Q", len(prop)) + prop +
        b"DSD " + struct.pack(">Q", len(data)) + data)
open(d + "/seed.dff", "wb").write(b"FRM8" + struct.pack(">Q", len(body)) + body)
PY
  made[dsf]="cp $scratch/seed.dsf OUT.tmp && mv OUT.tmp OUT"
  made[dff]="cp $scratch/seed.dff OUT.tmp && mv OUT.tmp OUT"
  local index=0 ext
  for ext in wav aiff caf m4a mp3 wma flac oga ogg opus spx ape tta wv mpc dsf dff mod xm s3m it au w64 sd2 \
    mp4 aac amr ac3 mka snd rf64; do
    if [ -n "${made[$ext]:-}" ]; then
      local out="$scratch/seed.$ext"
      if eval "${made[$ext]//OUT/$out}" >/dev/null 2>&1 && [ -s "$out" ]; then
        { printf "\\$(printf '%03o' "$index")"; cat "$out"; } >"$corpus/seed-$ext"
      fi
    fi
    index=$((index + 1))
  done
  rm -rf "$scratch"
}

seed() {
  local target=$1 corpus=$2
  case $target in
    decoder | metadata) seed_audio "$corpus" ;;
    container)
      local scratch
      scratch=$(mktemp -d)
      sox -n -r 44100 -c 2 -b 16 "$scratch/t.wav" synth 0.02 sine 440 2>/dev/null
      sox "$scratch/t.wav" "$scratch/t.aiff"
      sox "$scratch/t.wav" -e floating-point "$scratch/t.aifc" 2>/dev/null || true
      ffmpeg -v quiet -i "$scratch/t.wav" -f caf "$scratch/t.caf" || true
      ffmpeg -v quiet -i "$scratch/t.wav" -rf64 always -f wav "$scratch/t.rf64" || true
      cp "$scratch"/t.* "$corpus/" 2>/dev/null || true
      rm -rf "$scratch"
      ;;
    midi) printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\23\0\377\121\3\7\241\40\0\377\131\2\375\0\0\377\57\0' \
      >"$corpus/tempo-key.mid" ;;
    naming) printf '\1\0\0_\0{trackNumber} {trackTitle}/{albumArtist}/{sourceFilename}\0Title\0Album' \
      >"$corpus/scheme" ;;
  esac
}

status=0
for t in "${selected[@]}"; do
  corpus="$corpora/$t"
  mkdir -p "$corpus" "$findings/$t"
  if [ -z "$(ls -A "$corpus")" ]; then
    seed "$t" "$corpus"
  fi
  # Every input that once found something stays in the corpus.
  if [ -d "$top/fuzz/regressions/$t" ]; then
    cp "$top/fuzz/regressions/$t"/* "$corpus/"
  fi
  echo "fuzz-$t: ${seconds}s" >&2
  set +e
  (cd "$findings/$t" &&
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
      LSAN_OPTIONS=suppressions=$top/fuzz/lsan.supp \
      "$build/fuzz/fuzz-$t" -max_total_time="$seconds" -rss_limit_mb=4096 -malloc_limit_mb=2048 -timeout=25 -max_len=65536 \
      -print_final_stats=1 "$corpus" >"$findings/$t.log" 2>&1)
  result=$?
  set -e
  grep -E '^(#[0-9]+.*(DONE|cov:))|stat::' "$findings/$t.log" | tail -8 >&2 || true
  if [ $result -ne 0 ]; then
    echo "fuzz-$t: finding (exit $result), see $findings/$t.log and $findings/$t/" >&2
    status=1
  fi
done
exit $status
