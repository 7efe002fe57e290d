#!/bin/sh
# Reverse, Invert and the quick Normalize of the Offline Effects menu beside
# `sox -D` (reverse, vol -1, gain -n), as whole processes, on a one-hour 44.1 kHz
# 16-bit stereo WAV made by sox. Ours is qor_destructive_offline
# (bench/tools/destructive_offline.cpp: the program starts headless, opens a copy
# of the file as a wave project, runs the command over all of it with undo off and
# saves). Five runs each; prints the medians, sox's time / ours, and the bytes the
# normalize's peak search read at full resolution (the rest comes from the peak data).
# Usage: bench/destructive_peers.sh [bench-build-dir] [runs] [seconds of material, 3600]
set -e
build=${1:-build-bench}
runs=${2:-5}
length=${3:-3600}
tool=$(cd "$build" && pwd)/bench/qor_destructive_offline
for t in sox "$tool"; do command -v "$t" >/dev/null 2>&1 || { echo "missing: $t"; exit 0; }; done
tmp=$(mktemp -d /tmp/qor-destructive-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
sox -R -n -r 44100 -c 2 -b 16 "$tmp/in.wav" synth "$length" sine 441 sine 662 vol 0.4
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
seconds() { s=$(date +%s.%N); "$@" >"$tmp/log" 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc; }
echo "$length s of 44.1 kHz 16-bit stereo WAV, whole processes, median of $runs runs"
printf '%-10s %10s %10s %16s\n' command ours sox "sox / ours"
for op in reverse invert normalize; do
    case $op in reverse) fx="reverse" ;; invert) fx="vol -1" ;; normalize) fx="gain -n" ;; esac
    o=$(for i in $(seq "$runs"); do seconds "$tool" $op "$tmp/in.wav" "$tmp/ours.wav"; done | median)
    [ $op = normalize ] && peak=$(grep 'peak search' "$tmp/log" || true)
    s=$(for i in $(seq "$runs"); do seconds sox -D "$tmp/in.wav" "$tmp/sox.wav" $fx; done | median)
    printf '%-10s %10.2f %10.2f %16.2f\n' $op "$o" "$s" "$(echo "$s / $o" | bc -l)"
done
echo "normalize: $peak"
