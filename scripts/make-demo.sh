#!/usr/bin/env bash
# Generates the small demo material that `make run` opens (a few seconds of
# stereo audio), once per build folder.
set -euo pipefail
out="${1:-build/demo}"
mkdir -p "$out"
if [ ! -f "$out/demo.wav" ]; then
  sox -n -r 44100 -b 16 -c 2 "$out/demo.wav" synth 3 sine 220 sine 330 fade 0.05 3 0.5 vol 0.5
fi
