#!/usr/bin/env python3
"""The offline EQ of the EQ dialogs beside sox `equalizer`, as whole processes.

60 s of 48 kHz 16-bit stereo noise (made by sox) goes through four peak bands:
ours is qor_eq_offline (bench/tools/eq_offline.cpp: the program starts headless,
opens a copy of the file as a wave project and runs the offline EQ processor over
it in place), sox writes the same bands with its `equalizer` to a 16-bit WAV.
The bands: 100 Hz +6 dB Q 1, 1 kHz -4 dB Q 2, 3 kHz +3 dB Q 1, 10 kHz -6 dB Q 0.7.
One warm-up, then rounds of both; the ratio sox / ours comes from the figures of
one round. Before any timing both run once and their outputs are compared: the RMS
level of the whole output and of the octave around each band's frequency (sox
`sinc` picks it out of each output); a difference above 1 dB stops the script,
because the two would not be doing the same work. Prints those levels beside the
input's, and our CPU seconds with the ratio of wall to CPU time (the time it waited).
Each setting of --cpus runs both under taskset to the first N (or all) processors the
script may use, and with --hog once more beside one CPU-bound process
(sha1sum /dev/zero) on the same processors; the load is printed with each.
Usage: bench/eq_peers.py [bench-build-dir] [--runs N] [--cpus 4,all] [--hog]
"""
import argparse
import os
import shutil
import subprocess
import tempfile

import peers
from mixdown_peers import limited_rounds
from peers import measure, need, ratios, spread

BANDS = [("100", "1q", "6"), ("1000", "2q", "-4"), ("3000", "1q", "3"), ("10000", "0.7q", "-6")]


def rms_db(path):
    out = subprocess.run(["sox", path, "-n", "stats"], capture_output=True, text=True).stderr
    for line in out.splitlines():
        if line.startswith("RMS lev dB"):
            return line.split()[3]
    return "?"


def band_levels(path):
    """RMS dB of the whole file and of the octave around each band's frequency."""
    levels = [float(rms_db(path))]
    for f, _, _ in BANDS:
        lo, hi = float(f) / 2 ** 0.5, min(float(f) * 2 ** 0.5, 23000.0)
        out = subprocess.run(["sox", path, "-n", "sinc", "%g-%g" % (lo, hi), "stats"], capture_output=True,
                             text=True).stderr
        level = None
        for line in out.splitlines():
            if line.startswith("RMS lev dB"):
                level = float(line.split()[3])
        levels.append(level if level is not None else float("nan"))
    return levels


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cpus", default="all")
    ap.add_argument("--hog", action="store_true")
    a = ap.parse_args()
    tool = os.path.abspath(os.path.join(a.build, "bench", "qor_eq_offline"))
    need("sox", "/usr/bin/time", tool)
    tmp = tempfile.mkdtemp(prefix="qor-eq-")
    try:
        src = tmp + "/in.wav"
        subprocess.run(["sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", src, "synth", "60", "whitenoise",
                        "vol", "0.3"], check=True)
        sox = ["sox", src, "-b", "16", tmp + "/sox.wav"]
        for f, q, g in BANDS:
            sox += ["equalizer", f, q, g]
        cmds = [("ours", [tool, src, tmp + "/ours.wav"], None), ("sox", sox, None)]
        for _, cmd, _ in cmds:
            if subprocess.call(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
                raise SystemExit("failed: %s" % " ".join(cmd[:3]))
        heads = ["whole"] + ["%s Hz" % f for f, _, _ in BANDS]
        lin, lo, ls = band_levels(src), band_levels(tmp + "/ours.wav"), band_levels(tmp + "/sox.wav")
        print("RMS dB   " + " ".join("%10s" % h for h in heads))
        for name, row in (("input", lin), ("ours", lo), ("sox", ls)):
            print("%-8s " % name + " ".join("%10.2f" % x for x in row))
        worst = max(abs(x - y) for x, y in zip(lo, ls))
        if not worst <= 1.0:
            raise SystemExit("the outputs differ by %.2f dB: the bands do not do the same work" % worst)
        print("60 s 48 kHz 16-bit stereo WAV through four peak bands to a 16-bit WAV, whole processes, "
              "%d runs after a warm-up; median [min-max]" % a.runs)
        print("%-6s %24s %20s %10s" % ("input", "", "", rms_db(src)))
        for cpus, prefix, hog in limited_rounds(a.cpus, a.hog):
            t, _ = measure([(name, prefix + cmd, env) for name, cmd, env in cmds], a.runs, tmp + "/rss")
            print("%-6s %24s %20s %10s" % ("tool", "seconds", "its time / ours", "RMS dB"))
            for name in ("ours", "sox"):
                ratio = spread(ratios(t[name], t["ours"]), "%.2f") if name != "ours" else ""
                print("%-6s %24s %20s %10s" % (name, spread(t[name]), ratio, rms_db(tmp + "/" + name + ".wav")))
            # Time spent waiting shows as wall time beyond the CPU time.
            print("ours: CPU s %s, wall / CPU %s" % (spread(peers.cpu["ours"]),
                                                     spread(ratios(t["ours"], peers.cpu["ours"]), "%.2f")))
        print("load after: %s" % open("/proc/loadavg").read().split()[0])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
