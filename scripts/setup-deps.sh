#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  # per-stage CPU time and peak memory of CI (.ci/run, scripts/ci-time.sh)
  time
  # the program's link order (tools/linkorder)
  lld
  libgtest-dev libgmock-dev libbenchmark-dev
  # called directly (compressed mixer snapshots, Ogg Vorbis)
  zlib1g-dev libogg-dev libvorbis-dev
  # behind the platform layer
  libasound2-dev libjack-jackd2-dev libfftw3-dev libfreetype-dev fonts-dejavu-core
  # the installed font families offered by the font dialog
  libfontconfig-dev
  # sample-rate conversion of the offline mixdown
  libsoxr-dev
  libjpeg-dev libpng-dev libsdl2-dev
  # the peer of the band graphs' constant-alpha blend (bench/band_graph_paint.cpp)
  libpixman-1-dev
  # Arial-metric fonts for the drawing layer; a virtual X server for the display smoke test
  fonts-liberation2 xvfb
  # X input and screen read-back for the journey tests
  xdotool x11-apps
  # fuzzing (clang with libFuzzer)
  clang libclang-rt-14-dev
  # the codec table: MPEG audio (libmpg123) and the WAV/AVI codecs (libavcodec, libavformat)
  libmpg123-dev libavcodec-dev libavformat-dev libavutil-dev
  # the video sources: pictures converted to 24-bit rows (libswscale)
  libswscale-dev
  # the MP3 and MPEG audio layer II exporters (libmp3lame, libtwolame)
  libmp3lame-dev libtwolame-dev
  # CD drives and images read through libcdio (with paranoia), CD recorders through libburn
  libcdio-dev libcdio-paranoia-dev libburn-dev
  # the disc image checks of the CD tests (cd-info, bchunk)
  libcdio-utils bchunk
  # the FTP download window's transfers (libcurl, opened at run time)
  libcurl4
  # test fixtures
  sox ffmpeg
  # the FTP download tests' server on 127.0.0.1 (standard library only)
  python3
  # encoders of the MP3, MPEG layer II and Ogg Vorbis fixtures
  lame twolame vorbis-tools
  # an independent Standard MIDI file reader and writer (MIDI file tests)
  midicsv
  # a second independent MIDI file reader (the import is compared with it)
  python3-mido
  # Linux VST 2 plug-ins the plug-in host is tested against (DPF's and LSP's)
  dpf-plugins-vst lsp-plugins-vst
  # spoken words for the noise-reduction tests
  espeak-ng
  # an independent pitch tracker: the voice stretch's pitch is measured with it
  aubio-tools
  # a private JACK server (dummy backend) for the tests of the JACK low-latency driver
  jackd2
  # the peer of the render benchmark
  ecasound
  # the peer of the CD extraction benchmark (bench/cd_peers.sh)
  cd-paranoia
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
