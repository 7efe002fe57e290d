#!/usr/bin/env bash
# The offline FFT filter (factors 0.1 above 4 kHz, N 2048, geometry codes 3 and 4)
# beside ffmpeg `afftfilt` (window 2048, overlap 0.75, the same gains), each a whole
# process on 60 s of 44.1 kHz stereo white noise and a 1 kHz sine: the level change
# above 5 kHz and below 3 kHz (dB, by sox's own band filters), the median wall time
# of 5 runs (after a warm run) and our time over the peer's. Goal: not slower.
# Usage: bench/fft_filter_peers.sh [bench-build-dir]
set -euo pipefail
dir=${1:-build-bench}/bench
runs=5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -x "$dir/qor_fft_filter" ] || { echo "$dir/qor_fft_filter is missing (make bench)"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed"; exit 1; }
sox -n -r 44100 -c 2 -b 16 "$tmp/noise.wav" synth 60 whitenoise vol 0.2
sox -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 60 sine 1000 vol 0.3
sox -m "$tmp/noise.wav" "$tmp/tone.wav" -b 16 "$tmp/in.wav"
band() { sox -D "$1" -n sinc "$2" stats 2>&1 | awk '/RMS lev dB/ {print $4}'; }
high_in=$(band "$tmp/in.wav" 5000-20000)
low_in=$(band "$tmp/in.wav" -3000)
# The gain of bin b: 0.1 above 4 kHz (commas escaped for the filter graph).
gain='if(gt(b*sr/(2*nb)\,4000)\,0.1\,1)'
run_tool() {  # tool, output
    case $1 in
        code3) "$dir/qor_fft_filter" "$tmp/in.wav" "$2" 3 ;;
        code4) "$dir/qor_fft_filter" "$tmp/in.wav" "$2" 4 ;;
        ffmpeg) ffmpeg -y -loglevel error -i "$tmp/in.wav" \
                    -af "afftfilt=real=re*$gain:imag=im*$gain:win_size=2048:overlap=0.75" -c:a pcm_s16le "$2" ;;
    esac
}
printf '%-8s %12s %12s %14s %10s\n' tool "high dB" "low dB" "s per minute" "ours/peer"
declare -A t
for tool in ffmpeg code3 code4; do
    out="$tmp/$tool.wav"
    run_tool "$tool" "$out" >/dev/null 2>&1
    times=()
    for _ in $(seq 1 $runs); do
        s0=$(date +%s.%N); run_tool "$tool" "$out" >/dev/null 2>&1; s1=$(date +%s.%N)
        times+=("$(python3 -c "print($s1 - $s0)")")
    done
    t[$tool]=$(python3 -c "import statistics, sys; print(statistics.median(map(float, sys.argv[1:])))" "${times[@]}")
    high=$(python3 -c "print($(band "$out" 5000-20000) - $high_in)")
    low=$(python3 -c "print($(band "$out" -3000) - $low_in)")
    ratio=$(python3 -c "print('%.2f' % (${t[$tool]} / ${t[ffmpeg]}))")
    printf '%-8s %12.2f %12.2f %14.3f %10s\n' "$tool" "$high" "$low" "${t[$tool]}" "$ratio"
done
