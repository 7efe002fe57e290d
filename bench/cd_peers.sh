#!/usr/bin/env bash
# The CD paths beside a peer, each a whole process:
#  1. Reading: a 74-minute disc image (BIN/CUE of 20 tracks, 333000 sectors) copied into
#     one 16-bit WAV through the program's extraction path (qor_cd_extract: the disc
#     reader, the sector copy and the wave sink) beside libcdio's cd-paranoia reading
#     the same image into one WAV: with its paranoia checks off (-Z, the like-for-like
#     pair: both read each sector once) and, for reference, once with its full checks.
#     The outputs of ours and of -Z are compared with the image byte for byte first.
#  2. The on-the-fly programme: a 32-track, 60 s, 48 kHz project rendered as a burn on
#     the fly renders it (qor_cd_render), in multiples of 1x CD speed (176400 bytes a
#     second). No tool renders a multitrack project into a CD programme the same way;
#     the figure stands alone (bench/mixdown_peers.py sets the mixdown beside peers).
# Needs cd-paranoia (Debian cd-paranoia) and sox. Prints times and ratios.
# Usage: bench/cd_peers.sh [build folder] [rounds]   (default build-bench, 5)
set -euo pipefail
BUILD="${1:-build-bench}"
ROUNDS="${2:-5}"
for t in cd-paranoia sox; do command -v "$t" >/dev/null || { echo "$t is not installed"; exit 1; }; done
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
seconds() { local TIMEFORMAT=%R; { time "$@" >/dev/null 2>&1; } 2>&1; }

# 74 minutes of audio: 20 tracks of a noise-and-tone programme.
SECTORS=$((74 * 60 * 75))
sox -n -r 44100 -c 2 -b 16 -t raw "$T/part.raw" synth 222 sine 200-4000 pinknoise vol 0.4
for _ in $(seq 20); do cat "$T/part.raw"; done > "$T/disc.bin"
truncate -s $((SECTORS * 2352)) "$T/disc.bin"
{
  echo 'FILE "disc.bin" BINARY'
  for k in $(seq 1 20); do
    s=$(( (k - 1) * SECTORS / 20 ))
    printf '  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n' "$k" $((s / 4500)) $((s / 75 % 60)) $((s % 75))
  done
} > "$T/disc.cue"
sync

# One checked run of each side, then ROUNDS rounds of both in turn (medians).
"$BUILD/bench/qor_cd_extract" "$T/disc.cue" "$T/ours.wav" 2>/dev/null
cmp -s -i 46:0 "$T/ours.wav" "$T/disc.bin" || { echo "qor_cd_extract: the WAV differs from the image"; exit 1; }
rm -f "$T/ours.wav"
cd-paranoia -Z -d "$T/disc.cue" -w 1- "$T/fast.wav" >/dev/null 2>&1
cmp -s -i 44:0 "$T/fast.wav" "$T/disc.bin" || { echo "cd-paranoia -Z: the WAV differs from the image"; exit 1; }
rm -f "$T/fast.wav"
ours_runs=() fast_runs=()
for _ in $(seq "$ROUNDS"); do
  ours_runs+=("$(seconds "$BUILD/bench/qor_cd_extract" "$T/disc.cue" "$T/ours.wav")"); rm -f "$T/ours.wav"
  fast_runs+=("$(seconds cd-paranoia -Z -d "$T/disc.cue" -w 1- "$T/fast.wav")"); rm -f "$T/fast.wav"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
ours="$(median "${ours_runs[@]}")"
fast="$(median "${fast_runs[@]}")"
full="$(seconds cd-paranoia -d "$T/disc.cue" -w 1- "$T/full.wav")"
rm -f "$T/full.wav"
audio=$((74 * 60))
printf 'read 74 min image   ours %6.2f s (%5.0fx)   cd-paranoia -Z %6.2f s (%5.0fx)   ours / peer %5.2f   (medians of %d)\n' \
  "$ours" "$(echo "$audio / $ours" | bc -l)" "$fast" "$(echo "$audio / $fast" | bc -l)" "$(echo "$ours / $fast" | bc -l)" "$ROUNDS"
printf '                    cd-paranoia with its checks %6.2f s (%4.0fx), one run\n' "$full" "$(echo "$audio / $full" | bc -l)"
rm -f "$T/disc.bin" "$T/part.raw"

# The on-the-fly programme of a 32-track project.
N=32
RATE=48000
FRAMES=$((RATE * 60))
{
  echo "TRUV EDL File Format Version 1.20"
  echo "Sample Rate: $RATE"
  echo "Source Table Entries:"
  for k in $(seq 1 $N); do echo "\"$(echo "$T/t$k.wav" | tr / '\\')\""; done
  for k in $(seq 1 $N); do echo "Track $k \"T$k\""; echo "$k $k 0 $FRAMES 0 $FRAMES 0.00"; done
  for k in $(seq 1 $N); do echo "Volume for Track $k"; echo "0 -3.0"; done
} > "$T/mix.edl"
for k in $(seq 1 $N); do
  sox -n -r $RATE -c 2 -b 16 "$T/t$k.wav" synth 60 sine $((100 * k)) pinknoise vol 0.3 &
done
wait
sync
"$BUILD/bench/qor_cd_render" "$T/mix.edl" 2>/dev/null | sed "s/^/on the fly, $N tracks   /"
