#!/usr/bin/env bash
# What a recording costs with the window open: the program on its SDL window under an
# X server of its own (Xvfb), a project of one 10 s object and an empty second track at
# 48 kHz, the second track armed and the toolbar's Record clicked (X input through
# xdotool); the input is a 48 kHz stereo file delivered in real time (QOR_AUDIO_IN=
# file-rt:). The figure is the processor time of all the program's threads (the
# scheduler's own count, /proc/PID/task/*/schedstat) over SECONDS seconds of the
# recording, as a share of one processor, next to the same count while the program
# only waits.
# Needs Xvfb, xdotool and sox. Usage: bench/record_cpu.sh [build folder] [seconds]
# (default build-bench, 4).
set -euo pipefail
BUILD="${1:-build-bench}"
SECONDS_MEASURED="${2:-4}"
for t in Xvfb xdotool sox; do command -v "$t" >/dev/null || { echo "$t is not installed"; exit 1; }; done
BIN="$BUILD/Qor8_E"
[ -x "$BIN" ] || { echo "$BIN is not built"; exit 1; }
T="$(mktemp -d)"
XPID="" APID=""
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT

# A display number nobody uses, chosen by the server.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
read -r -t 10 DNUM <&3 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$DNUM"

winpath() { echo "$1" | tr / '\\'; }
sox -q -n -r 48000 -c 1 -b 16 "$T/t10.wav" synth 10 sine 330 gain -6
sox -q -n -r 48000 -c 2 -b 16 "$T/in.wav" synth $((SECONDS_MEASURED + 6)) sine 300:3000 sine 700 vol 0.7
mkdir -p "$T/takes"
printf '[Tip]\r\nStartUp=1\r\n[Paths]\r\nRecordDirectory=%s\\\r\nVipDirectory=%s\\\r\n' \
  "$(winpath "$T")" "$(winpath "$T/takes")" > "$T/rec.ini"
printf 'TRUV EDL File Format Version 1.20\r\nSample Rate: 48000\r\nSource Table Entries:\r\n"%s"\r\nTrack 1 "T1"\r\n1 1 0 480000 0 480000 0.00\r\nTrack 2 "T2"\r\n' \
  "$(winpath "$T/t10.wav")" > "$T/rec.edl"

SDL_VIDEODRIVER=x11 VST_PATH=/nonexistent/vst QOR_AUDIO="file-rt:$T/out.wav" QOR_AUDIO_IN="file-rt:$T/in.wav" \
  TMPDIR="$T" XDG_DATA_HOME="$T/data" "$BIN" --display=sdl --settings="$T/rec.ini" "$T/rec.edl" >"$T/log.txt" 2>&1 &
APID=$!
WIN=""
for _ in $(seq 100); do
  WIN="$(xdotool search --onlyvisible --name 'Qorvane Audio' 2>/dev/null | head -1 || true)"
  [ -n "$WIN" ] && break
  sleep 0.2
done
[ -n "$WIN" ] || { echo "the program's window did not open"; cat "$T/log.txt"; exit 1; }
sleep 2
eval "$(xdotool getwindowgeometry --shell "$WIN")"
cpu() { cat /proc/"$APID"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f", s}'; }
share() { awk -v a="$1" -v b="$2" -v s="$SECONDS_MEASURED" 'BEGIN {printf "%.1f %%", (b - a) / 1e9 / s * 100}'; }

a=$(cpu); sleep "$SECONDS_MEASURED"; b=$(cpu)
echo "waiting, window open:           $(share "$a" "$b") of a processor"
# The second track's record button, then the toolbar's Record.
xdotool mousemove --sync $((X + 105)) $((Y + 406)) click 1
sleep 0.7
xdotool mousemove --sync $((X + 838)) $((Y + 37)) click 1
sleep 1
a=$(cpu); sleep "$SECONDS_MEASURED"; b=$(cpu)
TAKE="$(find "$T" -name "*.WAV" | head -1)"
[ -n "$TAKE" ] || { echo "no take was recorded"; exit 1; }
echo "recording 48 kHz stereo, window open: $(share "$a" "$b") of a processor (target: 10 % at most)"
