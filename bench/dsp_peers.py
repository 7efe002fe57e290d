#!/usr/bin/env python3
"""The real-time EQ, compressor and reverb kernels beside sox, as whole processes.

60 s of 48 kHz stereo noise (32-bit float WAV, made by sox) goes through each
effect to a 32-bit float WAV: ours is qor_dsp_file (bench/tools/dsp_file.cpp:
the kernels the program's mixer runs, over blocks of 4096 frames), sox runs its
own effect. Both read and write the file. One warm-up, then rounds of every
command; the ratio sox / ours comes from the figures of one round.
Usage: bench/dsp_peers.py [bench-build-dir] [--runs N]
"""
import argparse
import os
import shutil
import subprocess
import tempfile

from peers import measure, need, ratios, spread

EFFECTS = [
    ("eq", ["equalizer", "100", "1q", "3", "equalizer", "1000", "1q", "6", "equalizer", "4000", "1q", "-4",
            "equalizer", "10000", "1q", "2"]),
    ("compressor", ["compand", "0.005,0.05", "-80,-80,-20,-20,0,-15"]),
    ("reverb", ["reverb", "50"]),
]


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
        print("%-11s %24s %24s %20s" % ("effect", "ours s", "sox s", "sox time / ours"))
        for kind, args in EFFECTS:
            cmds = [("ours", [tool, kind, src, tmp + "/ours.wav"], None),
                    ("sox", ["sox", src, "-e", "floating-point", "-b", "32", tmp + "/sox.wav"] + args, None)]
            t, _ = measure(cmds, a.runs, tmp + "/rss")
            print("%-11s %24s %24s %20s" % (kind, spread(t["ours"]), spread(t["sox"]),
                                            spread(ratios(t["sox"], t["ours"]), "%.2f")))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
