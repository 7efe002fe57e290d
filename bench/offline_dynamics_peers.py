#!/usr/bin/env python3
"""The offline compressor and expander beside sox `compand` doing the same work, as whole processes.

60 s of 48 kHz 16-bit stereo made by sox: a 1 kHz sine in six 10 s steps of -40, -30,
-20, -12, -6 and -3 dBFS. Each setting runs through
  ours  build-bench/bench/qor_dynamics_offline in.wav out.wav MODE THRESHOLD RATIO 20 100
        (bench/tools/dynamics_offline.cpp: the program starts headless, opens a copy of
        the file as a wave project and runs the offline dynamics processing of
        Offline Effects > Compressor / Expander over it in place, 20 ms attack,
        100 ms release)
  sox   sox in.wav -b 16 out.wav compand 0.02,0.1 0:POINTS
        (the same attack and release, and our transfer curve sampled every 2 dB as
        its points: both follow the signal's peak, and our curves are straight in
        amplitude, which compand's straight lines in dB follow closely at that step)
Before any timing both outputs are run once and the RMS level of every step (its
last 9 s, after the envelope settled) is printed for each tool; a step whose levels
differ by more than 1 dB stops the script, because the two would not be doing the
same work. Then one warm-up and rounds of both; the ratio sox / ours comes from the
figures of one round; median and min-max spread.
Usage: bench/offline_dynamics_peers.py [bench-build-dir] [--runs N]
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

from peers import measure, need, ratios, spread

STEPS = [-40, -30, -20, -12, -6, -3]
STEP_SECONDS = 10
# name, mode (7 "Compressor", 2 "Expander"), threshold dB, ratio
SETTINGS = [("compressor", 7, -20.0, 4.0), ("expander", 2, -30.0, 2.0)]


def curve(mode, threshold, ratio, v):
    """Our processor's output amplitude for a steady input peak v (full scale 1)."""
    t = 10 ** (threshold / 20)
    if mode == 7:
        return v if v <= t else t + (v - t) / ((1 - t) * ratio)
    # Expander: below the threshold the gain is 1 / ratio; above it a straight line
    # in amplitude from (t, t / ratio) to full scale.
    knee_out = t / ratio
    slope = (1 - knee_out) / (1.00001 - t)
    return v / ratio if v <= t else v * slope + 1 - slope


def compand_points(mode, threshold, ratio):
    points = []
    for db in range(-90, 1, 2):
        v = 10 ** (db / 20)
        points.append("%d,%.3f" % (db, 20 * math.log10(curve(mode, threshold, ratio, v))))
    return "0:" + ",".join(points)


def step_levels(path):
    levels = []
    for k in range(len(STEPS)):
        out = subprocess.run(["sox", path, "-n", "trim", str(k * STEP_SECONDS + 1), str(STEP_SECONDS - 1), "stats"],
                             capture_output=True, text=True).stderr
        level = None
        for line in out.splitlines():
            if line.startswith("RMS lev dB"):
                level = float(line.split()[3])
        if level is None:
            sys.exit("sox could not measure %s" % path)
        levels.append(level)
    return levels


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    tool = os.path.abspath(os.path.join(a.build, "bench", "qor_dynamics_offline"))
    need("sox", "/usr/bin/time")
    if not os.path.exists(tool):
        sys.exit("%s is missing: build the target qor_dynamics_offline (make bench)" % tool)
    tmp = tempfile.mkdtemp(prefix="qor-offline-dynamics-")
    try:
        parts = []
        for k, db in enumerate(STEPS):
            part = "%s/step%d.wav" % (tmp, k)
            subprocess.run(["sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", part, "synth",
                            str(STEP_SECONDS), "sine", "1000", "vol", "%gdB" % db], check=True)
            parts.append(part)
        src = tmp + "/in.wav"
        subprocess.run(["sox"] + parts + [src], check=True)
        print("60 s 48 kHz 16-bit stereo, a 1 kHz sine in steps of %s dBFS, 20 ms attack, 100 ms release; "
              "whole processes, %d runs after a warm-up; median [min-max]" % (", ".join(map(str, STEPS)), a.runs))
        for name, mode, threshold, ratio in SETTINGS:
            ours_out, sox_out = "%s/ours-%s.wav" % (tmp, name), "%s/sox-%s.wav" % (tmp, name)
            ours = [tool, src, ours_out, str(mode), str(threshold), str(ratio), "20", "100"]
            sox = ["sox", src, "-b", "16", sox_out, "compand", "0.02,0.1", compand_points(mode, threshold, ratio)]
            for cmd in (ours, sox):
                if subprocess.call(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
                    sys.exit("failed: %s" % " ".join(cmd[:4]))
            lo, ls = step_levels(ours_out), step_levels(sox_out)
            print("%s (threshold %g dB, ratio %g): step RMS dB" % (name, threshold, ratio))
            print("  %-6s %s" % ("input", " ".join("%7.2f" % (db - 3.01) for db in STEPS)))
            print("  %-6s %s" % ("ours", " ".join("%7.2f" % x for x in lo)))
            print("  %-6s %s" % ("sox", " ".join("%7.2f" % x for x in ls)))
            worst = max(abs(x - y) for x, y in zip(lo, ls))
            if worst > 1.0:
                sys.exit("%s: the outputs differ by %.2f dB in a step: the settings do not do the same work"
                         % (name, worst))
            t, _ = measure([("ours", ours, None, ours_out), ("sox", sox, None, sox_out)], a.runs, tmp + "/rss")
            print("  %-6s %24s" % ("ours", spread(t["ours"])))
            print("  %-6s %24s   sox / ours %s" % ("sox", spread(t["sox"]), spread(ratios(t["sox"], t["ours"]), "%.2f")))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
