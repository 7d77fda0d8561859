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
if [ $# -eq 0 ]; then
  # The robustness subset: only its test programs and the command line are built.
  set -- -R 'DamagedFiles|ConvertFaults|Decoder[./]|DecoderSelection|DecodeCommand|AudioChunk|ContainerMetadata|HostileTags|ZNMIDI|DSDMetadata|ZVTDSDFile|DSDShortStream|DSDDecoding|DSDFills|DSDReadByFFmpeg|DSDCommandLine|PlatformDecoding|ProbeCommand|DecoderCommands|MetadataReaderTest'
  cmake --build "$build" -j "$jobs" --target zelvanto-cli robustness-DamagedFilesCli_test cli-ConvertFaults_test \
    cli-DecoderCommands_test cli-ConvertCommand_test codecs-AudioFileDecoders_test codecs-DamagedFiles_test \
    codecs-LosslessDecoders_test codecs-dsd-DSDCommandLine_test codecs-dsd-DSDDecoder_test codecs-flac-FLACDecoder_test \
    codecs-modules-ModDecoder_test codecs-opus-OggOpusDecoder_test codecs-speex-OggSpeexDecoder_test \
    codecs-vorbis-OggVorbisDecoder_test conversion-DecoderSelection_test conversion-MetadataReader_test \
    conversion-ZNDecoder_test metadata-ContainerMetadata_test metadata-HostileTags_test metadata-ZNMIDIParser_test \
    metadata-ZNWAVFile_test codecs-dsd-ZVTDSDFile_test application-ApplicationController_test \
    audio-MPEG4IndexMover_test >&2
else
  cmake --build "$build" -j "$jobs" >&2
fi

# Leaks are reported at exit of every test process; the codec libraries'
# own leaks on damaged input are suppressed by name (fuzz/lsan.supp).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/fuzz/lsan.supp}

cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 1200 "$@"
