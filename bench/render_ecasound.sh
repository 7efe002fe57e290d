#!/usr/bin/env bash
# Puts our offline render beside ecasound: for 8, 32 and 128 tracks of 10 s of
# 48 kHz stereo, times ecasound mixing the WAV files into one file
# (ecasound -a:1 -i t1.wav -a:2 -i t2.wav ... -a:all -o out.wav), reads the
# multiple of real time of bench_render, and prints ours / ecasound.
# Usage: bench/render_ecasound.sh [bench-build-dir]
set -euo pipefail
dir=${1:-build-bench}/bench
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
seconds=10
for i in $(seq 1 128); do
    sox -n -r 48000 -c 2 -b 16 "$tmp/t$i.wav" synth $seconds sine $((100 + i * 7)) vol 0.1
done
QOR_BENCH_DIR=$tmp "$dir/bench_render" --benchmark_format=json > "$tmp/r.json" 2>/dev/null
for n in 8 32 128; do
    args=()
    for i in $(seq 1 $n); do args+=(-a:$i -i "$tmp/t$i.wav"); done
    start=$(date +%s.%N)
    ecasound -q "${args[@]}" -a:all -o "$tmp/out.wav" > /dev/null 2>&1
    end=$(date +%s.%N)
    eca=$(python3 -c "print($seconds / ($end - $start))")
    python3 - "$tmp/r.json" "$n" "$eca" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
ours = runs["BM_OfflineRender/%s/real_time" % sys.argv[2]]["xRealtime"]
eca = float(sys.argv[3])
print("%4s tracks: ours %8.1fx real time, ecasound %8.1fx, ratio %.2f (target >= 2)" % (sys.argv[2], ours, eca, ours / eca))
PY
done
