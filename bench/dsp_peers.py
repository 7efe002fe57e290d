#!/usr/bin/env python3
"""The real-time EQ, compressor and reverb kernels beside sox, as whole processes.

60 s of 48 kHz stereo noise (32-bit float WAV, made by sox) goes through each
effect to a 32-bit float WAV: ours is qor_dsp_file (bench/tools/dsp_file.cpp:
the kernels the program's mixer runs, over blocks of 4096 frames), sox runs its
own effect. Both read and write the file. Before any figure of an effect is
printed, both outputs' RMS and peak levels (sox stats, after the first second)
are set side by side: the
figures are printed only where they lie within 1 dB of each other (the same work).
One warm-up, then rounds of every command; the ratio sox / ours comes from the
figures of one round.
Usage: bench/dsp_peers.py [bench-build-dir] [--runs N]
"""
import argparse
import math
import os
import shutil
import subprocess
import tempfile

from peers import measure, need, ratios, spread

def compressor_curve(threshold=-20.0, ratio=4.0):
    """The transfer curve of the program's "Compressor" as compand's points (dB in,
    dB out): unity below the threshold k, above it k + (level - k) / (ratio (1 - k))
    in linear terms."""
    k = 10 ** (threshold / 20)
    points = ["-80,-80", "%g,%g" % (threshold, threshold)]
    for db in range(int(threshold) + 2, 1, 2):
        level = 10 ** (db / 20)
        out = k + (level - k) / (ratio * (1 - k))
        points.append("%g,%.3f" % (db, 20 * math.log10(out)))
    return ",".join(points)


EFFECTS = [
    ("eq", ["equalizer", "100", "1q", "3", "equalizer", "1000", "1q", "6", "equalizer", "4000", "1q", "-4",
            "equalizer", "10000", "1q", "2"]),
    ("compressor", ["compand", "0.005,0.05", compressor_curve()]),
    ("reverb", ["reverb", "50"]),
]


def levels(path):
    """RMS and peak level (dB) of a file after its first second (where the dynamics
    have settled: each tool starts its gain its own way), from sox stats."""
    out = subprocess.run(["sox", path, "-n", "trim", "1", "stats"], capture_output=True, text=True).stderr
    found = {}
    for line in out.splitlines():
        for key in ("RMS lev dB", "Pk lev dB"):
            if line.startswith(key):
                found[key] = float(line.split()[len(key.split())])
    return found.get("RMS lev dB", float("nan")), found.get("Pk lev dB", float("nan"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    tool = os.path.abspath(os.path.join(a.build, "bench", "qor_dsp_file"))
    need("sox", "/usr/bin/time", tool)
    tmp = tempfile.mkdtemp(prefix="qor-dsp-")
    try:
        src = tmp + "/in.wav"
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point", src, "synth", "60",
                        "whitenoise", "vol", "0.5"], check=True)
        print("60 s 48 kHz stereo float WAV through one effect to a float WAV, whole processes, "
              "%d runs after a warm-up; median [min-max]" % a.runs)
        print("input: RMS %.1f dB, peak %.1f dB" % levels(src))
        print("%-11s %24s %24s %20s %26s" % ("effect", "ours s", "sox s", "sox time / ours",
                                             "RMS / peak dB ours | sox"))
        for kind, args in EFFECTS:
            cmds = [("ours", [tool, kind, src, tmp + "/ours.wav"], None),
                    ("sox", ["sox", src, "-e", "floating-point", "-b", "32", tmp + "/sox.wav"] + args, None)]
            for _, cmd, _ in cmds:
                subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
            ours, theirs = levels(tmp + "/ours.wav"), levels(tmp + "/sox.wav")
            shown = "%.1f / %.1f | %.1f / %.1f" % (ours + theirs)
            if max(abs(ours[0] - theirs[0]), abs(ours[1] - theirs[1])) > 1.0:
                print("%-11s levels differ by more than 1 dB (%s): not the same work, no figures" % (kind, shown))
                continue
            t, _ = measure(cmds, a.runs, tmp + "/rss")
            print("%-11s %24s %24s %20s %26s" % (kind, spread(t["ours"]), spread(t["sox"]),
                                                 spread(ratios(t["sox"], t["ours"]), "%.2f"), shown))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
