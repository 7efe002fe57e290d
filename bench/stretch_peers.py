#!/usr/bin/env python3
"""Time stretching beside sox (and rubberband when installed), as whole processes.

60 s of 44.1 kHz stereo (a 1 kHz sine left, 1.5 kHz right, 32-bit float WAV made
by sox) is stretched to length ratio 1.5 and 0.8 and written as a float WAV:
ours is `qor_dsp_file stretch` (bench/tools/dsp_file.cpp: the tempo-pitch render the
program's objects play through) with "Standard", "Smooth" and "Monophonic Voice"; sox runs `tempo`
(WSOLA), rubberband its phase vocoder. Besides the times, each output's length
error and the left channel's frequency error (the strongest frequency near 1 kHz
in 16k frames from the middle) show that the tools did the same work; the length is the sounding span
(first to last frame above 0.05) against 60 s x ratio. One warm-up, then rounds of every
command; ratios are taken within a round.
Usage: bench/stretch_peers.py [bench-build-dir] [--runs N]
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import tempfile

from peers import measure, need, ratios, spread

ALGORITHMS = [("Standard", "8"), ("Smooth", "512"), ("Voice", "16")]


def read_left(path):
    """The left channel of a float stereo WAV (any sox-written float WAV)."""
    raw = path + ".raw"
    subprocess.run(["sox", "-V1", path, "-t", "f32", "-c", "2", raw], check=True)
    with open(raw, "rb") as f:
        data = f.read()
    os.remove(raw)
    values = struct.unpack("<%df" % (len(data) // 4), data)
    return values[0::2]


def sounding_seconds(left, level=0.05, rate=44100):
    """From the first to the last frame above `level`."""
    idx = [i for i, v in enumerate(left) if abs(v) > level]
    return (idx[-1] + 1 - idx[0]) / rate if idx else 0.0


def peak_hz(left, rate=44100, n=16384):
    """The frequency near 1 kHz with the most energy in n Hann-windowed frames from
    the middle: a Goertzel scan in 0.5 Hz steps, fine enough for a 0.5 % error."""
    mid = max(0, len(left) // 2 - n // 2)
    x = left[mid:mid + n]
    xs = [v * (0.5 - 0.5 * math.cos(2 * math.pi * i / len(x))) for i, v in enumerate(x)]
    best, best_f = -1.0, 0.0
    for step in range(-20, 21):
        f = 1000.0 + step * 0.5
        c = 2 * math.cos(2 * math.pi * f / rate)
        s1 = s2 = 0.0
        for v in xs:
            s1, s2 = v + c * s1 - s2, s1
        p = s1 * s1 + s2 * s2 - c * s1 * s2
        if p > best:
            best, best_f = p, f
    return best_f


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    tool = os.path.abspath(os.path.join(a.build, "bench", "qor_dsp_file"))
    need("sox", "/usr/bin/time", tool)
    rubberband = shutil.which("rubberband")
    tmp = tempfile.mkdtemp(prefix="qor-stretch-")
    try:
        src = tmp + "/in.wav"
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", src, "synth", "60",
                        "sine", "1000", "sine", "1500", "vol", "0.5"], check=True)
        print("60 s 44.1 kHz stereo sine WAV stretched to a float WAV, whole processes, "
              "%d runs after a warm-up; median [min-max]%s" % (a.runs, "" if rubberband else " (rubberband not installed)"))
        print("%-6s %-9s %22s %22s %18s %9s %7s %9s %7s" % ("ratio", "ours", "ours s", "sox tempo s", "sox / ours",
                                                          "len ours", "Hz ours", "len sox", "Hz sox"))
        for ratio in (1.5, 0.8):
            tempo = 1.0 / ratio
            for name, bits in ALGORITHMS:
                ours, sox = tmp + "/ours.wav", tmp + "/sox.wav"
                cmds = [("ours", [tool, "stretch", bits, "%.9f" % tempo, src, ours], None, ours),
                        ("sox", ["sox", src, "-e", "floating-point", "-b", "32", sox, "tempo", "%.9f" % tempo],
                         None, sox)]
                if rubberband:
                    cmds.append(("rubberband", [rubberband, "-t", "%.9f" % ratio, src, tmp + "/rb.wav"], None,
                                 tmp + "/rb.wav"))
                t, _ = measure(cmds, a.runs, tmp + "/rss")
                errors = []
                for path in (ours, sox):
                    left = read_left(path)
                    errors.append(100 * (sounding_seconds(left) / (60 * ratio) - 1.0))
                    errors.append(100 * (peak_hz(left) / 1000.0 - 1.0))
                line = "%-6s %-9s %22s %22s %18s %8.3f%% %6.2f%% %8.3f%% %6.2f%%" % (
                    ratio, name, spread(t["ours"]), spread(t["sox"]), spread(ratios(t["sox"], t["ours"]), "%.2f"),
                    *errors)
                if rubberband:
                    line += "  rubberband %s (rb / ours %s)" % (spread(t["rubberband"]),
                                                               spread(ratios(t["rubberband"], t["ours"]), "%.2f"))
                print(line)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
