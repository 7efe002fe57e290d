#!/usr/bin/env bash
# Puts our offline noise reduction beside `sox noisered` and ffmpeg `afftdn`, like
# with like: each tool is one whole process that reads the same noisy file (60 s
# of 44.1 kHz stereo: one second of noise alone, then spoken words from espeak-ng
# in the same noise), takes its noise profile from that first second where it
# uses one, and writes a WAV. Each tool runs once to warm up and then 5 times;
# the table gives the median wall time with its spread (min .. max), seconds of
# audio per second of work, our speed over the peer's, the residual noise of the
# noise-only second (dB against the input) and the speech-band level (300 ..
# 3400 Hz over the spoken part, dB against the clean speech). Ours and afftdn
# are set to lower the noise by 12 dB; sox noisered by its amount 0.21.
# Usage: bench/spectral_noise_sox.sh [bench-build-dir]
set -euo pipefail
dir=${1:-build-bench}/bench
runs=5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v espeak-ng >/dev/null || { echo "espeak-ng is needed (scripts/setup-deps.sh)"; exit 1; }

# The material: speech repeated to 59 s after a second of silence, white noise over all.
espeak-ng -w "$tmp/words.wav" "The quick brown fox jumps over the lazy dog. Seven silver ships sailed slowly south \
while the old clock in the tower struck nine."
sox "$tmp/words.wav" -r 44100 -c 2 -b 32 -e floating-point "$tmp/once.wav" norm -6 pad 0 0.4
sox "$tmp/once.wav" "$tmp/long.wav" repeat 20
sox "$tmp/long.wav" "$tmp/speech.wav" trim 0 59 pad 1 0
sox -R -n -r 44100 -c 2 -b 32 -e floating-point "$tmp/noise.wav" synth 60 whitenoise vol 0.03
sox -m -v 1 "$tmp/speech.wav" -v 1 "$tmp/noise.wav" "$tmp/noisy.wav"
sox "$tmp/noisy.wav" "$tmp/profile.wav" trim 0 1
sox "$tmp/profile.wav" -n noiseprof "$tmp/noise.prof"

rms() { sox "$1" -n trim "$2" "$3" "${@:4}" stats 2>&1 | awk '/RMS lev dB/ {print $4}'; }
# Wall time of one whole process, in seconds.
timed() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); python3 -c "print($e - $s)"; }

declare -A times out
measure() {  # name, output file, command...
    local name=$1 file=$2; shift 2
    "$@" >/dev/null 2>&1 || { echo "$name failed"; return 1; }
    local t=()
    for _ in $(seq 1 $runs); do t+=("$(timed "$@")"); done
    times[$name]="${t[*]}"
    out[$name]=$file
}

measure ours "$tmp/ours.wav" env QOR_DENOISE_IN="$tmp/noisy.wav" QOR_DENOISE_OUT="$tmp/ours.wav" \
    QOR_DENOISE_DB=12 "$dir/bench_spectral_denoise" --benchmark_filter=BM_DenoiseFile
measure "sox noisered" "$tmp/sox.wav" sox "$tmp/noisy.wav" "$tmp/sox.wav" noisered "$tmp/noise.prof" 0.21
if command -v ffmpeg >/dev/null; then
    # afftdn takes the noise floor as a level: the RMS of the noise-only second.
    floor=$(python3 -c "print(round(max(-80, min(-20, $(rms "$tmp/profile.wav" 0 1)))))")
    measure "ffmpeg afftdn" "$tmp/ffmpeg.wav" ffmpeg -y -i "$tmp/noisy.wav" -af "afftdn=nr=12:nf=$floor" \
        -c:a pcm_f32le "$tmp/ffmpeg.wav"
fi

noise_in=$(rms "$tmp/noisy.wav" 0.1 0.8)
speech_in=$(rms "$tmp/speech.wav" 2 56 sinc 300-3400)
printf '%-14s %10s %16s %8s %10s %16s %14s\n' tool "median s" "spread s" "audio x" "ours/peer" "residual noise" "speech band"
for name in ours "sox noisered" "ffmpeg afftdn"; do
    [ -n "${out[$name]:-}" ] || continue
    n_out=$(rms "${out[$name]}" 0.1 0.8)
    s_out=$(rms "${out[$name]}" 2 56 sinc 300-3400)
    python3 - "$name" "${times[$name]}" "${times[ours]}" "$n_out" "$noise_in" "$s_out" "$speech_in" <<'PY'
import statistics, sys
name, t, ours = sys.argv[1], [float(x) for x in sys.argv[2].split()], [float(x) for x in sys.argv[3].split()]
med, mine = statistics.median(t), statistics.median(ours)
noise = float(sys.argv[4]) - float(sys.argv[5])
speech = float(sys.argv[6]) - float(sys.argv[7])
print("%-14s %10.3f %7.3f .. %6.3f %7.1fx %10.2f %13.2f dB %11.2f dB" %
      (name, med, min(t), max(t), 60.0 / med, med / mine, noise, speech))
PY
done
