#!/usr/bin/env bash
# The exporters (qor_export_file) beside the tools that make the same files from one
# 10-minute stereo 44.1 kHz source: 24-bit WAV beside sox, Ogg Vorbis beside oggenc,
# MP3 beside lame, MPEG layer II beside twolame; prints each time and the ratio.
# Usage: bench/export_peers.sh [build folder]   (default build-bench)
set -euo pipefail
BUILD="${1:-build-bench}"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
sox -n -r 44100 -c 2 -b 16 "$T/src.wav" synth 600 sine 300-3000 pinknoise vol 0.5
sox "$T/src.wav" -t raw "$T/src.raw"
seconds() { local TIMEFORMAT=%R; { time "$@" >/dev/null 2>&1; } 2>&1; }
row() {
  local name="$1" ours peer
  ours="$(seconds "$BUILD/bench/qor_export_file" "$2" "$T/src.raw" 44100 2 "$T/ours.$3")"
  shift 3
  peer="$(seconds "$@")"
  printf '%-14s ours %7.2f s   peer %7.2f s   ratio %5.2f\n' "$name" "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
}
row "WAV 24-bit"   0 wav  sox "$T/src.wav" -b 24 "$T/peer.wav"
row "Ogg Vorbis"   7 ogg  oggenc -Q -q 4.25 "$T/src.wav" -o "$T/peer.ogg"
row "MP3 128"      1 mp3  lame --quiet -b 128 "$T/src.wav" "$T/peer.mp3"
row "MPEG II 224"  2 mpg  twolame --quiet -b 224 "$T/src.wav" "$T/peer.mp2"
