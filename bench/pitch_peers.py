#!/usr/bin/env python3
"""The pitch-mark analyser of the monophonic voice beside `aubio pitch` (yin), as
whole processes on the same speech.

About 60 s of espeak-ng speech (a paragraph spoken over and over, 44.1 kHz stereo
32-bit float WAV) is analysed by ours, `qor_dsp_file marks` (bench/tools/dsp_file.cpp:
one line a pitch mark with the frequency of its period), and by aubio's yin
tracker. Printed: seconds per minute of audio for each (median [min-max] over the
runs, after one warm-up) and the F0 agreement on voiced frames: for every aubio
frame with a pitch in 60..600 Hz, the frequency of our nearest voiced mark (strength
0.5 or more) within 10 ms, the share of frames within 3 % (a quarter tone is 2.9 %)
and the median ratio ours / aubio.
Usage: bench/pitch_peers.py [bench-build-dir] [--runs N]
"""
import argparse
import bisect
import os
import shutil
import statistics
import subprocess
import tempfile

from peers import measure, need, spread

TEXT = ("Every morning the old sailor walked along the harbour and counted the boats. "
        "When the wind turned cold he went home, made a pot of tea and wrote letters to his daughter. ")


def ours_marks(tool, wav):
    out = subprocess.run([tool, "marks", wav], check=True, capture_output=True, text=True).stdout
    marks = []
    for line in out.splitlines():
        t, hz, s = (float(x) for x in line.split())
        if s >= 0.5 and hz > 0:
            marks.append((t, hz))
    return marks


def aubio_frames(wav):
    out = subprocess.run(["aubio", "pitch", "-m", "yin", "-u", "Hz", wav], check=True, capture_output=True,
                         text=True).stdout
    frames = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and 60.0 < float(parts[1]) < 600.0:
            frames.append((float(parts[0]), float(parts[1])))
    return frames


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    tool = os.path.abspath(os.path.join(a.build, "bench", "qor_dsp_file"))
    need("sox", "espeak-ng", "aubio", "/usr/bin/time", tool)
    tmp = tempfile.mkdtemp(prefix="qor-pitch-")
    try:
        speech = tmp + "/speech.wav"
        subprocess.run(["espeak-ng", "-w", tmp + "/one.wav", TEXT], check=True)
        one = float(subprocess.run(["soxi", "-D", tmp + "/one.wav"], check=True, capture_output=True,
                                   text=True).stdout)
        repeats = max(1, int(round(60.0 / one)))
        subprocess.run(["sox", tmp + "/one.wav", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", speech,
                        "repeat", str(repeats - 1)], check=True)
        seconds = float(subprocess.run(["soxi", "-D", speech], check=True, capture_output=True, text=True).stdout)
        rss = tmp + "/rss"
        t, _ = measure([("ours", [tool, "marks", speech], None), ("aubio", ["aubio", "pitch", "-m", "yin", speech], None)],
                       a.runs, rss)
        per_minute = {k: [v * 60.0 / seconds for v in vs] for k, vs in t.items()}
        print("%.1f s of espeak-ng speech, 44.1 kHz; seconds per minute of audio, %d runs after a warm-up"
              % (seconds, a.runs))
        print("  ours (pitch marks)  %s" % spread(per_minute["ours"]))
        print("  aubio pitch (yin)   %s" % spread(per_minute["aubio"]))
        marks = ours_marks(tool, speech)
        frames = aubio_frames(speech)
        times = [m[0] for m in marks]
        agree, ratio = 0, []
        for ft, fhz in frames:
            i = bisect.bisect_left(times, ft)
            near = [j for j in (i - 1, i) if 0 <= j < len(marks) and abs(marks[j][0] - ft) <= 0.010]
            if not near:
                continue
            j = min(near, key=lambda k: abs(marks[k][0] - ft))
            r = marks[j][1] / fhz
            ratio.append(r)
            agree += abs(r - 1.0) <= 0.03
        print("F0 on voiced frames: %d aubio frames, %d with a voiced mark near; within 3 %%: %.1f %%; "
              "median ratio ours / aubio %.3f" % (len(frames), len(ratio), 100.0 * agree / max(1, len(ratio)),
                                                 statistics.median(ratio) if ratio else float("nan")))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
