#!/bin/sh
# The program's sample-rate converters beside libsoxr (SOXR_HQ, one thread, in
# process) and sox's rate -h / -v (whole processes), on 60 s stereo float files
# made by sox: a sweep to Nyquist, white noise and a 1 kHz sine, at 44.1, 48 and
# 96 kHz. Each converter's output is checked against soxr's (length and level)
# before it is timed; the quality figures (ripple, images, aliases, residue) are
# measured on tones beside soxr HQ and sox rate -v alike (bench/tools/resample_bench.cpp).
# Usage: bench/resample_peers.sh [bench-build-dir] [runs]
set -e
build=${1:-build-bench}
runs=${2:-5}
tool="$build/bench/qor_resample_bench"
[ -x "$tool" ] || { echo "build $tool first (cmake -DQOR_BUILD_BENCH=ON)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for rate in 44100 48000 96000; do
  sox -n -r $rate -c 2 -b 32 -e floating-point "$tmp/sweep$rate.wav" synth 60 sine 20-$((rate / 2)) vol 0.5
  sox -V1 -n -r $rate -c 2 -b 32 -e floating-point "$tmp/noise$rate.wav" synth 60 whitenoise vol 0.5
  sox -n -r $rate -c 2 -b 32 -e floating-point "$tmp/sine$rate.wav" synth 60 sine 1000 vol 0.5
done
# Each file is converted at all three rate pairs (the tool names the pair).
"$tool" --runs "$runs" "$tmp/sweep44100.wav" "$tmp/noise44100.wav" "$tmp/sine48000.wav"
