#!/usr/bin/env bash
# Installs the Debian packages Zelvanto needs that are not installed yet.
# Usage: scripts/deps.sh build|test
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-qpa-plugins libqt6svg6
  libtag1-dev libflac-dev libogg-dev libvorbis-dev libopus-dev
  libspeex-dev libspeexdsp-dev libmp3lame-dev libwavpack-dev libmpcdec-dev
  libsndfile1-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libmodplug-dev libsoxr-dev libebur128-dev libmpdclient-dev libxxhash-dev
)
test_packages=(
  libgtest-dev libgmock-dev
  flac lame vorbis-tools opus-tools speex wavpack musepack-tools ffmpeg sox
  python3-mutagen mp3val libjmac-java default-jre-headless xvfb time clang-format mpd mpc
  desktop-file-utils clang libclang-rt-14-dev
)

wanted=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
