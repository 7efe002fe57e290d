#!/usr/bin/env bash
# Puts our DSP kernels beside sox: generates 60 s of 48 kHz stereo noise with
# sox, times sox running an equalizer, a compressor and a reverb on it, reads
# the frames per second of bench_dsp_kernels, and prints ours / sox (the sox
# times include reading and writing the file). Also prints
# RealFft against FFTW called directly. Usage: bench/dsp_sox.sh [bench-build-dir]
set -euo pipefail
dir=${1:-build-bench}/bench
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
frames=$((48000 * 60))
sox -n -r 48000 -c 2 -b 32 -e floating-point "$tmp/in.wav" synth 60 whitenoise vol 0.5

sox_fps() {  # frames per second of sox running one effect chain
    local start end
    start=$(date +%s.%N)
    sox "$tmp/in.wav" -e floating-point "$tmp/out.wav" "$@"
    end=$(date +%s.%N)
    python3 -c "print($frames / ($end - $start))"
}
eq=$(sox_fps equalizer 100 1q 3 equalizer 1000 1q 6 equalizer 4000 1q -4 equalizer 10000 1q 2)
dyn=$(sox_fps compand 0.005,0.05 -80,-80,-20,-20,0,-15)
rev=$(sox_fps reverb 50)

"$dir/bench_dsp_kernels" --benchmark_format=json > "$tmp/k.json" 2>/dev/null
"$dir/bench_dsp_fft" --benchmark_format=json > "$tmp/f.json" 2>/dev/null
python3 - "$tmp/k.json" "$tmp/f.json" "$eq" "$dyn" "$rev" <<'PY'
import json, sys
k = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
sox = {"BM_EqFourPeakingBands": float(sys.argv[3]), "BM_DynamicsCompressor": float(sys.argv[4]),
       "BM_Reverb": float(sys.argv[5])}
print("%-24s %14s %14s %8s" % ("kernel", "ours fr/s", "sox fr/s", "ratio"))
for name, s in sox.items():
    ours = k[name]["frames_per_s"]
    print("%-24s %14.0f %14.0f %8.2f" % (name, ours, s, ours / s))
f = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[2]))["benchmarks"]}
print("\n%-8s %12s %12s %8s" % ("n", "RealFft ns", "FFTW ns", "ratio"))
for name, t in f.items():
    if name.startswith("BM_RealFft/"):
        n = name.split("/")[1]
        d = f["BM_FftwDirect/" + n]
        print("%-8s %12.0f %12.0f %8.2f" % (n, t, d, t / d))
PY
