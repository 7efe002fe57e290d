#!/usr/bin/env bash
# The decode speed of the compressed-file readers (bench_media_decode) beside ffmpeg
# decoding the same kinds of file to nothing and mpg123 testing the MPEG files.
# Usage: bench/media_decode_peers.sh [build folder]   (default build-bench)
set -euo pipefail
BUILD="${1:-build-bench}"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
sox -n -r 44100 -c 2 -b 16 "$T/src.wav" synth 10 sine 300 pinknoise vol 0.5
sox "$T/src.wav" -e ima-adpcm "$T/ima.wav"
lame --quiet -b 160 "$T/src.wav" "$T/a.mp3"
twolame --quiet -b 224 "$T/src.wav" "$T/a.mpg"
oggenc -Q "$T/src.wav" -o "$T/a.ogg"
seconds() { local TIMEFORMAT=%R; { time "$@" >/dev/null 2>&1; } 2>&1; }
for f in ima.wav a.mp3 a.mpg a.ogg; do
  printf '%-8s ffmpeg -f null: %6.3f s for 441000 frames\n' "$f" "$(seconds ffmpeg -v error -i "$T/$f" -f null -)"
done
for f in a.mp3 a.mpg; do
  command -v mpg123 >/dev/null || { echo "mpg123 is not installed: no mpg123 -t figures"; break; }
  printf '%-8s mpg123 -t:      %6.3f s for 441000 frames\n' "$f" "$(seconds mpg123 -q -t "$T/$f")"
done
"$BUILD/bench/bench_media_decode" --benchmark_counters_tabular=true
