#!/usr/bin/env python3
"""A mixdown through a look-ahead compressor on the master, beside sox doing the same.

N distinct 60 s, 48 kHz, 16-bit stereo WAVs made by sox are mixed to one 24-bit
WAV through a compressor that looks 80 ms ahead, each run a whole process:
  ours   build-bench/bench/qor_master_bounce mix.edl out.wav Medium
         (the program's command-line bounce of the edit list with the advanced
         dynamics' "Medium" preset on the master: 20 ms attack, 100 ms release,
         80 ms look-ahead at 48 kHz)
  sox    sox -m -v 0.71 t1.wav ... -b 24 out.wav compand 0.02,0.1 6:-70,-70,-12,-12,0,-6 0 -90 0.08
         (the same mix, compressed 2:1 above -12 dB, with an 80 ms delay: its look-ahead)
After one warm-up round, every round runs the two in turn; the ratio comes from
the figures of one round. Prints the median and the min-max spread, and the RMS
level of each output. Before timing, one run of each is compared: when the two
outputs' RMS levels are more than 1 dB apart the two compressors do not do the same
work, and the script says so and prints no time figure. Usage: bench/dynamics_peers.py [bench-build-dir] [--runs N] [--tracks 8]
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

from mixdown_peers import RATE, SECONDS, edit_list
from peers import measure, need, ratios, spread


def rms_db(path):
    out = subprocess.run(["sox", path, "-n", "stats"], capture_output=True, text=True).stderr
    for line in out.splitlines():
        if line.startswith("RMS lev dB"):
            return line.split()[3]
    return "?"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--tracks", type=int, default=8)
    a = ap.parse_args()
    tool = os.path.abspath(os.path.join(a.build, "bench", "qor_master_bounce"))
    need("sox", "/usr/bin/time")
    if not os.path.exists(tool):
        sys.exit("%s is missing: build the target qor_master_bounce (make bench)" % tool)
    tmp = tempfile.mkdtemp(prefix="qor-dynamics-")
    try:
        n = a.tracks
        # Tones that swell and fall, so that the compressor has work to do.
        makers = [["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", "%s/t%d.wav" % (tmp, k), "synth",
                   str(SECONDS), "sine", str(80 + 37 * k), "sine", str(130 + 53 * k), "tremolo", str(0.5 + k / 7),
                   "90", "vol", "0.25"] for k in range(1, n + 1)]
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            for rc in pool.map(subprocess.call, makers):
                if rc != 0:
                    sys.exit("sox could not make the sources")
        os.sync()
        src = ["%s/t%d.wav" % (tmp, k) for k in range(1, n + 1)]
        edl = tmp + "/mix.edl"
        edit_list(edl, src)
        sox = ["sox", "-m"]
        for s in src:
            sox += ["-v", "0.71", s]
        sox += ["-b", "24", tmp + "/sox.wav", "compand", "0.02,0.1", "6:-70,-70,-12,-12,0,-6", "0", "-90", "0.08"]
        cmds = [("ours", [tool, edl, tmp + "/ours.wav", "Medium"], None, tmp + "/ours.wav"),
                ("sox", sox, None, tmp + "/sox.wav")]
        # The two compressors' curves are not the same ("Medium" is not a plain 2:1
        # above -12 dB): a time figure is printed only when both outputs come out at
        # levels within 1 dB of each other, checked on one run of each first.
        for _, cmd, _, _ in cmds:
            if subprocess.call(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
                sys.exit("%s failed" % cmd[0])
        levels = {name: rms_db(out) for name, _, _, out in cmds}
        try:
            apart = abs(float(levels["ours"]) - float(levels["sox"]))
        except ValueError:
            sys.exit("the outputs' RMS levels could not be read: %s" % levels)
        if apart > 1.0:
            print("RMS ours %s dB, sox %s dB: %.1f dB apart, so the two do not do the same work; "
                  "no time figure is printed" % (levels["ours"], levels["sox"], apart))
            return 1
        print("%d x %d s %d Hz 16-bit stereo WAVs mixed through an 80 ms look-ahead compressor to a 24-bit WAV, "
              "whole processes, %d runs after a warm-up; median [min-max]; load before: %s"
              % (n, SECONDS, RATE, a.runs, open("/proc/loadavg").read().split()[0]))
        t, _ = measure(cmds, a.runs, tmp + "/rss")
        print("load after: %s" % open("/proc/loadavg").read().split()[0])
        print("%-6s %22s %22s %10s" % ("tool", "seconds", "its time / ours", "RMS dB"))
        for name in t:
            ratio = ratios(t[name], t["ours"])
            print("%-6s %22s %22s %10s" % (name, spread(t[name]), spread(ratio, "%.2f") if name != "ours" else "",
                                          rms_db(tmp + "/" + name + ".wav")))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
