#!/usr/bin/env bash
# The offline noise reduction (offline type 34, as the dialog leaves it) beside
# `sox noisered` and ffmpeg `afftdn`, each a whole process on the same file: 60 s
# of 44.1 kHz stereo, a 2 s lead-in of pink noise at -40 dBFS, then spoken words
# (espeak-ng) in the same noise. Every tool takes its noise from the lead-in. Each
# tool is set to the strongest of its settings that loses at most 1 dB of the
# speech band (300 .. 3400 Hz over the words, against the clean words); for that
# setting the table gives the pause noise (dB against the input's), the speech
# band (dB against the clean words), the median wall time of 5 runs (after a warm
# run) in seconds per minute of audio, and our time over the peer's.
# Usage: bench/noise_reduction_peers.sh [bench-build-dir]
set -euo pipefail
dir=${1:-build-bench}/bench
runs=5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v espeak-ng >/dev/null || { echo "espeak-ng is needed (scripts/setup-deps.sh)"; exit 1; }
[ -x "$dir/qor_noise_reduction" ] || { echo "$dir/qor_noise_reduction is missing (make bench)"; exit 1; }

espeak-ng -w "$tmp/words.wav" "The quick brown fox jumps over the lazy dog. Seven silver ships sailed slowly south \
while the old clock in the tower struck nine."
sox "$tmp/words.wav" -r 44100 -c 2 -b 16 "$tmp/once.wav" norm -6 pad 0 0.4
sox "$tmp/once.wav" "$tmp/long.wav" repeat 20
sox "$tmp/long.wav" "$tmp/speech.wav" trim 0 58 pad 2 0
sox -R -n -r 44100 -c 2 -b 16 "$tmp/pink.wav" synth 60 pinknoise norm -40
sox -m -v 1 "$tmp/speech.wav" -v 1 "$tmp/pink.wav" -b 16 "$tmp/noisy.wav"
sox "$tmp/noisy.wav" "$tmp/lead.wav" trim 0 2
sox "$tmp/lead.wav" -n noiseprof "$tmp/noise.prof"

rms() { sox "$1" -n trim "$2" "$3" "${@:4}" stats 2>&1 | awk '/RMS lev dB/ {print ($4 == "-inf" ? -200 : $4)}'; }
noise_in=$(rms "$tmp/noisy.wav" 0.3 1.4)
speech_in=$(rms "$tmp/speech.wav" 2 58 sinc 300-3400)
floor=$(python3 -c "print(round(max(-80, min(-20, $noise_in))))")

# The command of a tool at one setting, writing $out.
command_of() {  # tool, setting, output
    case $1 in
        ours) echo "$dir/qor_noise_reduction $tmp/noisy.wav $tmp/lead.wav $3 $2" ;;
        sox) echo "sox $tmp/noisy.wav $3 noisered $tmp/noise.prof $2" ;;
        ffmpeg) echo "ffmpeg -y -loglevel error -i $tmp/noisy.wav -af afftdn=nr=$2:nf=$floor -c:a pcm_s16le $3" ;;
    esac
}
# Settings from weakest to strongest.
declare -A settings=(
    [ours]="12 1|20 1|20 2|30 2|40 2|40 3"
    [sox]="0.05|0.1|0.15|0.2|0.25|0.3|0.35|0.4|0.5"
    [ffmpeg]="6|10|15|20|25|30|40|50|60|80|97"
)
printf '%-8s %-10s %12s %12s %14s %10s\n' tool setting "pause dB" "speech dB" "s per minute" "ours/peer"
declare -A best_time
for tool in ours sox ffmpeg; do
    [ "$tool" = ffmpeg ] && ! command -v ffmpeg >/dev/null && continue
    IFS='|' read -ra list <<< "${settings[$tool]}"
    chosen="" pause="" band=""
    for s in "${list[@]}"; do
        out="$tmp/$tool.wav"
        $(command_of "$tool" "$s" "$out") >/dev/null 2>&1 || continue
        b=$(python3 -c "print($(rms "$out" 2 58 sinc 300-3400) - $speech_in)")
        if python3 -c "import sys; sys.exit(0 if $b >= -1.0 else 1)"; then
            chosen=$s band=$b pause=$(python3 -c "print($(rms "$out" 0.3 1.4) - $noise_in)")
        fi
    done
    [ -n "$chosen" ] || { echo "$tool: no setting keeps the speech band within 1 dB"; continue; }
    cmd=$(command_of "$tool" "$chosen" "$tmp/$tool.wav")
    $cmd >/dev/null 2>&1
    times=()
    for _ in $(seq 1 $runs); do
        s0=$(date +%s.%N); $cmd >/dev/null 2>&1; s1=$(date +%s.%N)
        times+=("$(python3 -c "print($s1 - $s0)")")
    done
    med=$(python3 -c "import statistics, sys; print(statistics.median(map(float, sys.argv[1:])))" "${times[@]}")
    best_time[$tool]=$med
    ratio=$(python3 -c "print('%.2f' % (${best_time[ours]:-$med} / $med))")
    printf '%-8s %-10s %12.2f %12.2f %14.3f %10s\n' "$tool" "$chosen" "$pause" "$band" "$med" "$ratio"
done
