#!/usr/bin/env bash
# Sequential picture fetch of the video sources (bench_video_frames) beside
# `ffmpeg -benchmark` decoding the same kind of 720 x 576 MPEG-2 file (10 s, 250
# pictures) to nothing, with and without the conversion to 24-bit rows.
# Usage: bench/video_frames_peers.sh [build folder]   (default build-bench)
set -euo pipefail
BUILD="${1:-build-bench}"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25:d=10 -c:v mpeg2video -q:v 3 "$T/v.mpg"
echo "ffmpeg, MPEG-2 to nothing:"
ffmpeg -v error -benchmark -i "$T/v.mpg" -f null - 2>&1 | grep -E "bench:" || true
echo "ffmpeg, MPEG-2 to bgr24 rows:"
ffmpeg -v error -benchmark -i "$T/v.mpg" -pix_fmt bgr24 -f null - 2>&1 | grep -E "bench:" || true
"$BUILD/bench/bench_video_frames" --benchmark_counters_tabular=true
