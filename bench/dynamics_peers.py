#!/usr/bin/env python3
"""A mixdown through a look-ahead compressor on the master, beside sox doing the same.

N distinct 60 s, 48 kHz, 16-bit stereo WAVs made by sox are mixed to one 24-bit
WAV through a compressor that looks 80 ms ahead, each run a whole process:
  ours   build-bench/bench/qor_master_bounce mix.edl out.wav Medium
         (the program's command-line bounce of the edit list with the advanced
         dynamics' "Medium" preset on the master: 20 ms attack, 100 ms release,
         80 ms look-ahead at 48 kHz; every track at -3 dB, panned to the centre)
  sox    sox -m -v 0.71 t1.wav ... -b 24 out.wav compand 0.001,0.1 CURVE 0 -90 0.08
         (the same mix through compand with an 80 ms delay, its look-ahead; a 1 ms
         attack, since ours follows the mix's short peaks, which it sees ahead)
"Medium" is not a plain ratio above a threshold, so compand is given our own
transfer curve: before anything is timed, a 1 kHz sine in 2 dB steps from -46 to
0 dBFS goes through our bounce as one track, and each step's steady output level
becomes one point of compand's curve (where compand's level follower sits for the
step at -3 dB, measured through compand itself, against the level compand must give
out for the step to come out as ours does). Then one run of each on the mix: when
the two outputs' RMS levels lie more than 1 dB apart they do not do the same work,
and the script says so and prints no time figure. After one warm-up round, every
round runs the two in turn; the ratio comes from the figures of one round. Each
setting of --cpus runs both under taskset to the first N (or all) processors the
script may use, and with --hog once more beside one CPU-bound process
(sha1sum /dev/zero) on the same processors.
Usage: bench/dynamics_peers.py [bench-build-dir] [--runs N] [--tracks 8] [--cpus 4,all] [--hog]
"""
import argparse
import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import tempfile

from mixdown_peers import RATE, SECONDS, limited_rounds
from peers import measure, need, ratios, spread

# compand's attack and decay. Ours finds the peaks 80 ms ahead; compand's follower,
# with 20 ms to rise, sits under the short peaks where the mix's tones beat together,
# so that the same curve gives its output 1.2 dB more (RMS, with the peaks clipped at
# full scale): with 1 ms to rise (and the same 80 ms delay) it follows them.
ATTACK_DECAY = "0.001,0.1"
STEP = 0.5                      # seconds a step of the calibration sine
STEPS = list(range(-46, 1, 2))  # its levels, dBFS peak
CALIBRATION = os.environ.get("QOR_BENCH_CALIBRATION", "sine 1000")  # sox synth's waveform of the steps


def stats(path, start=None, length=None):
    """RMS and peak level (dB) of a file or of a stretch of it, from sox stats."""
    cmd = ["sox", path, "-n"] + (["trim", "%g" % start, "%g" % length] if start is not None else []) + ["stats"]
    out = subprocess.run(cmd, capture_output=True, text=True).stderr
    found = {}
    for line in out.splitlines():
        for key in ("RMS lev dB", "Pk lev dB"):
            if line.startswith(key):
                found[key] = float(line.split()[len(key.split())])
    return found.get("RMS lev dB", float("nan")), found.get("Pk lev dB", float("nan"))


def centred_edit_list(path, sources, frames):
    """An edit list of one object a track over the whole of each source, every track
    at -3 dB and panned to the centre (sox -m has no pan)."""
    lines = ["TRUV EDL File Format Version 1.20", "Sample Rate: %d" % RATE, "Source Table Entries:"]
    lines += ['"%s"' % s.replace("/", "\\") for s in sources]
    for k in range(1, len(sources) + 1):
        lines += ['Track %d "T%d"' % (k, k), "%d %d 0 %d 0 %d 0.00" % (k, k, frames, frames)]
    for k in range(1, len(sources) + 1):
        lines += ["Volume for Track %d" % k, "0 -3.0", "Pan for Track %d" % k, "0 1.00"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def our_curve(tool, tmp, attack_decay):
    """Our compressor's steady transfer curve as compand's points. A sine in steps
    goes through our bounce as one track; compand, given the same steps at -3 dB (as
    the mix gives them to it) with a straight 2:1 curve, shows from its gain where its
    level follower sits for each step (below the sine's peak); each point is that
    level against the level compand must give out there so that the step comes out as
    ours does."""
    parts = []
    for k, db in enumerate(STEPS):
        part = "%s/step%d.wav" % (tmp, k)
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", part, "synth", str(STEP)] +
                       CALIBRATION.split() + ["gain", "%g" % (db - 0.01)], check=True)
        parts.append(part)
    steps = tmp + "/steps.wav"
    subprocess.run(["sox"] + parts + [steps], check=True)
    edl = tmp + "/steps.edl"
    centred_edit_list(edl, [steps], int(RATE * STEP) * len(STEPS))
    out = tmp + "/steps_ours.wav"
    if subprocess.call([tool, edl, out, "Medium"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
        sys.exit("our bounce of the calibration steps failed")
    # compand with out = in / 2 - 45 dB: a step of peak P at follower level L comes out
    # at P - L / 2 - 45.
    probe = tmp + "/steps_probe.wav"
    subprocess.run(["sox", "-v", "0.71", steps, "-e", "floating-point", "-b", "32", probe, "compand", attack_decay,
                    "-135,-112.5,0,-45", "0", "-90", "0"], check=True)
    points = []
    for k, db in enumerate(STEPS):
        # The last fifth of each step, where the gains have settled (the bounce
        # removes its look-ahead, so ours is not late).
        at, length = k * STEP + 0.75 * STEP, 0.2 * STEP
        peak_in = db + 20 * math.log10(0.71)
        ours = stats(out, at, length)[0] + 3.01
        follower = 2 * (peak_in - 45 - (stats(probe, at, length)[0] + 3.01))
        points.append((follower, ours - peak_in + follower))
    return points


def compand_points(points):
    return ",".join(["-90,-90"] + ["%.2f,%.2f" % p for p in points])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--tracks", type=int, default=8)
    ap.add_argument("--cpus", default="all")
    ap.add_argument("--hog", action="store_true")
    a = ap.parse_args()
    tool = os.path.abspath(os.path.join(a.build, "bench", "qor_master_bounce"))
    need("sox", "/usr/bin/time", "taskset", "sha1sum")
    if not os.path.exists(tool):
        sys.exit("%s is missing: build the target qor_master_bounce (make bench)" % tool)
    tmp = tempfile.mkdtemp(prefix="qor-dynamics-")
    try:
        n = a.tracks
        # Tones that swell and fall, so that the compressor has work to do.
        makers = [["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", "%s/t%d.wav" % (tmp, k), "synth",
                   str(SECONDS), "sine", str(80 + 37 * k), "sine", str(130 + 53 * k), "tremolo", str(0.5 + k / 7),
                   "90", "vol", "0.1"] for k in range(1, n + 1)]
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            for rc in pool.map(subprocess.call, makers):
                if rc != 0:
                    sys.exit("sox could not make the sources")
        points = our_curve(tool, tmp, ATTACK_DECAY)
        print("our transfer curve (dB into compand, dB out): " + ", ".join("%.1f %.1f" % p for p in points))
        os.sync()
        src = ["%s/t%d.wav" % (tmp, k) for k in range(1, n + 1)]
        edl = tmp + "/mix.edl"
        centred_edit_list(edl, src, RATE * SECONDS)
        sox = ["sox", "-m"]
        for s in src:
            sox += ["-v", "0.71", s]
        sox += ["-b", "24", tmp + "/sox.wav", "compand", ATTACK_DECAY, compand_points(points), "0", "-90", "0.08"]
        plain = ["sox", "-m"] + [x for s in src for x in ("-v", "0.71", s)] + ["-b", "24", tmp + "/plain.wav"]
        subprocess.run(plain, check=True)
        cmds = [("ours", [tool, edl, tmp + "/ours.wav", "Medium"], None, tmp + "/ours.wav"),
                ("sox", sox, None, tmp + "/sox.wav")]
        # A time figure is printed only when both outputs come out at levels within
        # 1 dB of each other, checked on one run of each first.
        for _, cmd, _, _ in cmds:
            if subprocess.call(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
                sys.exit("%s failed" % cmd[0])
        levels = {name: stats(out) for name, _, _, out in cmds}
        print("the mix uncompressed: RMS %.1f dB, peak %.1f dB; compressed: ours %.1f / %.1f, sox %.1f / %.1f"
              % (stats(tmp + "/plain.wav") + levels["ours"] + levels["sox"]))
        apart = abs(levels["ours"][0] - levels["sox"][0])
        if not apart <= 1.0:
            print("RMS ours %.1f dB, sox %.1f dB: %.1f dB apart, so the two do not do the same work; "
                  "no time figure is printed" % (levels["ours"][0], levels["sox"][0], apart))
            return 1
        print("%d x %d s %d Hz 16-bit stereo WAVs mixed through an 80 ms look-ahead compressor to a 24-bit WAV, "
              "whole processes, %d runs after a warm-up; median [min-max]" % (n, SECONDS, RATE, a.runs))
        for cpus, prefix, hog in limited_rounds(a.cpus, a.hog):
            t, _ = measure([(name, prefix + cmd, env, out) for name, cmd, env, out in cmds], a.runs, tmp + "/rss")
            print("%-6s %22s %22s" % ("tool", "seconds", "its time / ours"))
            for name in t:
                ratio = ratios(t[name], t["ours"])
                print("%-6s %22s %22s" % (name, spread(t[name]), spread(ratio, "%.2f") if name != "ours" else ""))
        print("load after: %s" % open("/proc/loadavg").read().split()[0])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
