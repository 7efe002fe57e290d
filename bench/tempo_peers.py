#!/usr/bin/env python3
"""Tempo detection beside aubio and bpm-tools, as whole processes.

Files: 60 s sox click tracks (10 ms 1 kHz clicks) at 90, 120 and 140 BPM, and a
fluidsynth rendering (General MIDI drums: kick on every beat, hi-hat on every
half beat) of a MIDI file this script writes at 100 BPM. Ours is qor_tempo_file
(bench/tools/tempo_file.cpp: the tempo wizard's automatic analysis on the global
engine); the peers are `aubio tempo` and `aubio onset` (aubio-tools; the
onsets' tempo is 60 over their median interval) and `bpm` (bpm-tools, fed
32-bit float mono by sox in the same shell pipeline, so its time includes that
decode). Each tool's BPM error (its answer against the known tempo) shows that
the tools did the same work; the time is seconds per minute of audio, median
[min-max] over rounds after one warm-up. Peers that are not installed are left out.
Usage: bench/tempo_peers.py [bench-build-dir] [--runs N]
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import tempfile

from peers import measure, need, spread

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


def click_track(path, bpm, seconds=60):
    period = 60.0 / bpm
    beats = int(seconds / period)
    subprocess.run(["sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "0.01", "sine", "1000",
                    "vol", "0.5", "pad", "0", "%.6f" % (period - 0.01), "repeat", str(beats - 1)], check=True)


def midi_file(path, bpm, seconds=60):
    """A format-0 MIDI file: drums on channel 10, kick (36) each beat, closed
    hi-hat (42) each half beat, at `bpm`."""
    ppq = 480
    events = bytearray()

    def delta(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.insert(0, (n & 0x7F) | 0x80)
            n >>= 7
        return bytes(out)

    tempo = int(60000000 / bpm)
    events += delta(0) + bytes([0xFF, 0x51, 0x03]) + tempo.to_bytes(3, "big")
    wait = 0
    for h in range(int(seconds * bpm / 60) * 2):
        notes = [42] + ([36] if h % 2 == 0 else [])
        for n in notes:
            events += delta(wait) + bytes([0x99, n, 110])
            wait = 0
        wait = ppq // 4
        for n in notes:
            events += delta(wait) + bytes([0x89, n, 0])
            wait = 0
        wait = ppq // 2 - ppq // 4
    events += delta(wait) + bytes([0xFF, 0x2F, 0x00])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ppq))
        f.write(b"MTrk" + struct.pack(">I", len(events)) + events)


def answer(cmd, onsets=False):
    """The first number a tool prints (its BPM); for onset times, 60 over the
    median interval between them."""
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    if onsets:
        times = [float(x) for x in re.findall(r"\d+\.\d+", out)]
        gaps = sorted(b - a for a, b in zip(times, times[1:]) if b > a)
        return 60.0 / gaps[len(gaps) // 2] if gaps else float("nan")
    m = re.search(r"[-+]?\d+(\.\d+)?", out)
    return float(m.group(0)) if m else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    ours = os.path.abspath(os.path.join(a.build, "bench", "qor_tempo_file"))
    need("sox", "/usr/bin/time", ours)
    aubio = shutil.which("aubio")
    bpm = shutil.which("bpm")
    fluid = shutil.which("fluidsynth") if os.path.exists(SOUNDFONT) else None
    tmp = tempfile.mkdtemp(prefix="qor-tempo-")
    try:
        files = []
        for b in (90, 120, 140):
            p = "%s/click%d.wav" % (tmp, b)
            click_track(p, b)
            files.append(("click %d" % b, p, float(b)))
        if fluid:
            mid, p = tmp + "/drums.mid", tmp + "/drums.wav"
            midi_file(mid, 100)
            subprocess.run([fluid, "-ni", "-q", "-r", "44100", "-F", p, SOUNDFONT, mid], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            files.append(("drums 100", p, 100.0))
        left = [n for n, t in (("aubio", aubio), ("bpm", bpm), ("fluidsynth", fluid)) if not t]
        print("Tempo of 60 s files, whole processes, %d runs after a warm-up; seconds per minute of audio "
              "median [min-max]%s" % (a.runs, " (not installed: %s)" % ", ".join(left) if left else ""))
        print("%-10s %6s  %-34s %-34s %-34s %-34s" % ("file", "BPM", "ours: BPM (error) s/min",
                                                      "aubio tempo: BPM (error) s/min",
                                                      "aubio onset: BPM (error) s/min", "bpm: BPM (error) s/min"))
        rss = tmp + "/rss"
        for name, path, truth in files:
            minutes = float(subprocess.run(["soxi", "-D", path], capture_output=True, text=True).stdout) / 60.0
            cmds = [("ours", [ours, path], None)]
            if aubio:
                cmds.append(("aubio", [aubio, "tempo", path], None))
                cmds.append(("onset", [aubio, "onset", path], None))
            if bpm:
                cmds.append(("bpm", ["sh", "-c", "sox -V1 '%s' -t raw -r 44100 -e float -b 32 -c 1 - | %s" % (path, bpm)],
                             None))
            t, _ = measure(cmds, a.runs, rss)
            cells = []
            for tool, cmd, _ in cmds:
                found = answer(cmd, tool == "onset")
                cells.append("%6.2f (%+.2f) %s" % (found, found - truth, spread([x / minutes for x in t[tool]])))
            if not aubio:
                cells[1:1] = ["-", "-"]
            while len(cells) < 4:
                cells.append("-")
            print("%-10s %6.1f  %-34s %-34s %-34s %-34s" % (name, truth, cells[0], cells[1], cells[2], cells[3]))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
