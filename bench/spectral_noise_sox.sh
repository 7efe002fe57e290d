#!/usr/bin/env bash
# Puts our offline noise reduction beside `sox noisered` and ffmpeg `afftdn` on
# the same material as bench_spectral_denoise: 60 s of 44.1 kHz stereo, one
# second of white noise, then two tones in that noise. Prints each tool's
# seconds of audio per second of work, the residual noise of the first second and
# the tone level change (dB), and our figures from bench_spectral_denoise.
# Usage: bench/spectral_noise_sox.sh [bench-build-dir]
set -euo pipefail
dir=${1:-build-bench}/bench
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 2 -b 32 -e floating-point "$tmp/tones.wav" synth 59 sine 440 sine 1900 vol 0.09
sox -n -r 44100 -c 2 -b 32 -e floating-point "$tmp/silence.wav" trim 0 1
sox "$tmp/silence.wav" "$tmp/tones.wav" "$tmp/clean.wav"
sox -n -r 44100 -c 2 -b 32 -e floating-point "$tmp/hiss.wav" synth 60 whitenoise vol 0.018
sox -m -v 1 "$tmp/clean.wav" -v 1 "$tmp/hiss.wav" "$tmp/noisy.wav"
sox "$tmp/noisy.wav" "$tmp/noise.wav" trim 0 1

rms() { sox "$1" -n trim "$2" "$3" stats 2>&1 | awk '/RMS lev dB/ {print $4}'; }
report() {  # name, output file, seconds
    local n_in n_out t_in t_out
    n_in=$(rms "$tmp/noisy.wav" 0.1 0.8); n_out=$(rms "$2" 0.1 0.8)
    t_in=$(rms "$tmp/clean.wav" 5 50); t_out=$(rms "$2" 5 50)
    python3 -c "print(f'$1: {60 / $3:.1f} s/s, residual noise {$n_out - ($n_in):+.2f} dB, tone level {$t_out - ($t_in):+.2f} dB')"
}
timed() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); python3 -c "print($e - $s)"; }

sox "$tmp/noise.wav" -n noiseprof "$tmp/noise.prof"
t=$(timed sox "$tmp/noisy.wav" "$tmp/sox.wav" noisered "$tmp/noise.prof" 0.21)
report "sox noisered" "$tmp/sox.wav" "$t"
if command -v ffmpeg >/dev/null; then
    t=$(timed ffmpeg -y -i "$tmp/noisy.wav" -af afftdn=nr=12:nf=-50 -c:a pcm_f32le "$tmp/ffmpeg.wav")
    report "ffmpeg afftdn" "$tmp/ffmpeg.wav" "$t"
fi
"$dir/bench_spectral_denoise" 2>/dev/null | grep BM_ || true
