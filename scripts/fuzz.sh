#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan/UBSan) and runs each for a bounded
# time on its seed corpus: the audio-file readers on files made by sox and ffmpeg,
# the project-file loader on the project seeds under tests/storage, the edit-list
# import on the seeds under fuzz/EdlSeeds, the skin picture loaders (.bmp, .jpg) on
# small pictures made by ffmpeg.
# Usage: scripts/fuzz.sh [seconds per target]   (default 60)
# With FUZZ_RUNS set, each target instead runs that many inputs from a fixed
# seed, so that a run gives the same result on every machine (CI uses this).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON \
  -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target fuzz_audiofiles fuzz_project fuzz_edl fuzz_skinbitmaps -j "$(nproc)"
if [ -n "${FUZZ_RUNS:-}" ]; then
  BOUND=(-runs="$FUZZ_RUNS" -seed=1)
else
  BOUND=(-max_total_time="$SECONDS_TO_RUN")
fi
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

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
"$BUILD/fuzz/fuzz_audiofiles" "${BOUND[@]}" -max_len=65536 -timeout=10 \
  -artifact_prefix="$BUILD/" -print_final_stats=1 "$CORPUS"

PROJECT_CORPUS="$BUILD/corpus-project"
rm -rf "$PROJECT_CORPUS" && mkdir -p "$PROJECT_CORPUS" && cp tests/storage/ProjectFuzzCorpus/* "$PROJECT_CORPUS/"
"$BUILD/fuzz/fuzz_project" "${BOUND[@]}" -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
  -artifact_prefix="$BUILD/" -print_final_stats=1 "$PROJECT_CORPUS"

EDL_CORPUS="$BUILD/corpus-edl"
rm -rf "$EDL_CORPUS" && mkdir -p "$EDL_CORPUS" && cp fuzz/EdlSeeds/* "$EDL_CORPUS/"
"$BUILD/fuzz/fuzz_edl" "${BOUND[@]}" -max_len=16384 -timeout=10 \
  -artifact_prefix="$BUILD/" -print_final_stats=1 "$EDL_CORPUS"

SKIN_CORPUS="$BUILD/corpus-skinbitmaps"
mkdir -p "$SKIN_CORPUS"
if [ -z "$(ls -A "$SKIN_CORPUS")" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc=s=8x6 -frames:v 1 -pix_fmt bgr24 "$SKIN_CORPUS/rgb24.bmp"
  ffmpeg -v error -y -f lavfi -i testsrc=s=7x5 -frames:v 1 -pix_fmt pal8 "$SKIN_CORPUS/pal8.bmp"
  ffmpeg -v error -y -f lavfi -i testsrc=s=16x8 -frames:v 1 "$SKIN_CORPUS/small.jpg"
fi
"$BUILD/fuzz/fuzz_skinbitmaps" "${BOUND[@]}" -max_len=16384 -timeout=10 \
  -artifact_prefix="$BUILD/" -print_final_stats=1 "$SKIN_CORPUS"
