#!/usr/bin/env bash
# Times the offline mixdown of a 32-track x 60 s project (an edit list of 32
# stereo 16-bit 44.1 kHz WAVs, one per track) as whole processes: our
# `Qor8_E --bounce=` against ecasound and `sox -m` mixing the same WAV files
# into one file. One warm-up run each, then RUNS runs (default 5); prints the
# median and spread (min..max) of each and the ratios peer / ours.
# Usage: bench/bounce_peers.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
tracks=32
seconds=60
qor=$(cd "$build" && pwd)/Qor8_E
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
{
    echo "TRUV EDL File Format Version 1.20"
    echo "Sample Rate: 44100"
    echo "Source Table Entries:"
    for i in $(seq 1 $tracks); do echo "\"Z:${tmp//\//\\}\\t$i.wav\""; done
    for i in $(seq 1 $tracks); do
        echo "Track $i \"T$i\""
        echo "$i $i 0 $((seconds * 44100)) 0 $((seconds * 44100)) 0.00"
    done
} > "$tmp/project.edl"
for i in $(seq 1 $tracks); do
    sox -n -r 44100 -c 2 -b 16 "$tmp/t$i.wav" synth $seconds sine $((100 + i * 7)) sine $((130 + i * 5)) vol 0.02
done
eca_args=()
sox_args=()
for i in $(seq 1 $tracks); do
    eca_args+=(-a:$i -i "$tmp/t$i.wav")
    sox_args+=(-v 1 "$tmp/t$i.wav")
done
run_ours() { (cd "$tmp" && "$qor" --display=headless --bounce="$tmp/ours.wav" --bounce-format=16 "$tmp/project.edl" > /dev/null); }
run_eca() { ecasound -q "${eca_args[@]}" -a:all -f:s16_le,2,44100 -o "$tmp/eca.wav" > /dev/null 2>&1; }
run_sox() { sox -m "${sox_args[@]}" -b 16 "$tmp/sox.wav"; }
# Seconds of each run, one per line, after one warm-up run; the processor time
# (user + system, all threads) of each run goes to the second file: on a machine
# that others share, it shows the work each tool does apart from waiting.
measure() {
    "$1"
    : > "$2"
    for _ in $(seq 1 "$runs"); do
        local start end
        start=$(date +%s.%N)
        /usr/bin/time -f "%U %S" -a -o "$2" bash -c "$(declare -f "$1"); $(declare -p tmp qor eca_args sox_args); $1"
        end=$(date +%s.%N)
        python3 -c "print($end - $start)"
    done
}
measure run_ours "$tmp/ours.cpu" > "$tmp/ours.txt"
measure run_eca "$tmp/eca.cpu" > "$tmp/eca.txt"
measure run_sox "$tmp/sox.cpu" > "$tmp/sox.txt"
# The mixes must agree: the largest difference between ours and sox's.
diff=$(sox -m -v 1 "$tmp/ours.wav" -v -1 "$tmp/sox.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "largest difference between our mix and sox's: $diff"
python3 - "$tmp" "$tracks" "$seconds" <<'PY'
import statistics, sys
tmp, tracks, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def load(name):
    return [float(x) for x in open(f"{tmp}/{name}.txt").read().split()]
res = {n: load(n) for n in ("ours", "eca", "sox")}
med = {n: statistics.median(v) for n, v in res.items()}
print(f"bounce of {tracks} tracks x {seconds} s, {len(res['ours'])} runs each (whole processes, after a warm-up run)")
for n, label in (("ours", "Qor8_E --bounce"), ("eca", "ecasound"), ("sox", "sox -m")):
    v = res[n]
    print(f"  {label:16s} median {med[n]:7.3f} s  spread {min(v):7.3f} .. {max(v):7.3f} s  ({seconds / med[n]:7.1f}x real time)")
print(f"  ratio ecasound / ours: {med['eca'] / med['ours']:.2f} (goal >= 3)")
print(f"  ratio sox -m / ours:   {med['sox'] / med['ours']:.2f}")
def cpu(name):
    return [sum(float(x) for x in line.split()) for line in open(f"{tmp}/{name}.cpu") if line.strip()]
c = {n: statistics.median(cpu(n)) for n in ("ours", "eca", "sox")}
print(f"  processor time (user + system), median: ours {c['ours']:.3f} s, ecasound {c['eca']:.3f} s, sox -m {c['sox']:.3f} s")
print(f"  processor-time ratio ecasound / ours: {c['eca'] / c['ours']:.2f}, sox -m / ours: {c['sox'] / c['ours']:.2f}")
PY
