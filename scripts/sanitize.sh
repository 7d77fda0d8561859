#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ (or $ZELVANTO_ASAN_BUILD_DIR) and runs tests under them.
# Usage: scripts/sanitize.sh [CTEST-ARGUMENTS...]
#   Without arguments the robustness subset runs: the damaged-file suites,
#   the fault tests and the decoder, container and tag-reader tests
#   (docs/robustness.md); pass ctest arguments (for example "-R ." for
#   everything) to choose otherwise.
#   ZELVANTO_ASAN_JOBS=N builds and tests with N jobs (default: the cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELVANTO_ASAN_BUILD_DIR:-$top/build-asan}
jobs=${ZELVANTO_ASAN_JOBS:-$(nproc)}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVANTO_BUILD_GUI=OFF \
    -DZELVANTO_SANITIZE=address,undefined >&2
fi
cmake --build "$build" -j "$jobs" >&2

# Leaks are reported at exit of every test process; the codec libraries'
# own leaks on damaged input are suppressed by name (fuzz/lsan.supp).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/fuzz/lsan.supp}

if [ $# -eq 0 ]; then
  set -- -R 'DamagedFiles|ConvertFaults|Decoder[./]|DecoderSelection|DecodeCommand|AudioChunk|ContainerMetadata|HostileTags|ZNMIDI|DSDMetadata|ZVTDSDFile|PlatformDecoding|ProbeCommand|DecoderCommands|MetadataReaderTest'
fi
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 1200 "$@"
