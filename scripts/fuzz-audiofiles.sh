#!/usr/bin/env bash
# Builds the audio-file fuzz target with clang (libFuzzer, ASan, UBSan) and runs it
# for a bounded time on a seed corpus of files made by sox and ffmpeg.
# Usage: scripts/fuzz-audiofiles.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
BUILD=build-fuzz
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQOR_SANITIZE=ON -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target fuzz_audiofiles -j "$(nproc)"
CORPUS="$BUILD/corpus-audiofiles"
mkdir -p "$CORPUS"
if [ -z "$(ls -A "$CORPUS")" ]; then
  sox -n -r 8000 -b 16 -c 2 "$CORPUS/s16.wav" synth 0.01 sine 300
  sox -n -r 8000 -b 24 -c 1 "$CORPUS/s24.wav" synth 0.01 sine 300
  sox -n -r 8000 -b 32 -e signed-integer -c 1 "$CORPUS/s32.wav" synth 0.01 sine 300
  sox -n -r 8000 -b 8 -c 1 "$CORPUS/u8.wav" synth 0.01 sine 300
  sox -n -r 8000 -b 16 -c 2 "$CORPUS/s16.aiff" synth 0.01 sine 300
  sox -n -r 8000 -b 32 -e floating-point -c 1 "$CORPUS/f.aifc" synth 0.01 sine 300
  ffmpeg -v error -y -f lavfi -i sine=d=0.01 -write_bext 1 -metadata title=T -metadata description=D \
    -metadata time_reference=5 "$CORPUS/bwf.wav"
  cp tests/storage/fuzz-seeds/* "$CORPUS/" 2>/dev/null || true
fi
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$BUILD/fuzz/fuzz_audiofiles" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -timeout=10 \
  -print_final_stats=1 "$CORPUS"
