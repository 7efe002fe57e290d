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

With --program: the whole program beside rubberband. Four 10 s sox/espeak-ng files
(a 1 kHz sine, a C major chord, a 120 BPM click loop, speech) are each made a
one-object project (bench/tools/stretch_project.cpp: the object's tempo and pitch
set as its commands set them) for "Standard", "Smooth" and "Monophonic Voice" at
length ratios 0.5, 0.8, 1.25, 2 and at -7 and +7 semitones; `Qor8_E` plays each
project to the file device, `rubberband -t R` / `-p S` writes a WAV of the same
file. Printed per case: the times (median [min-max]) and their ratio; for the
sine, the length error of the sounding span and the spectral difference (dB: the
squared difference of the averaged magnitude spectra against the energy of a sox
sine of the ideal length and pitch) of ours and of rubberband.
With --chord: "Smooth" and "Voice" of `qor_dsp_file stretch` beside `rubberband -t` on a
10 s sox A major chord (220, 277.18 and 329.63 Hz sines, stereo float) at length ratios
0.5, 0.8, 1.25 and 2: the times, and the strongest spurious component, the highest peak
of the averaged magnitude spectrum (8192-point Hann windows over the sounding span)
away from the three tones (more than 25 Hz from each, above 40 Hz) against the
strongest tone, in dB (lower is cleaner).
Usage: bench/stretch_peers.py [bench-build-dir] [--runs N] [--program [--program-dir DIR] [--files sine,...]
                                                               [--algorithms Smooth,...]] [--chord]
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


def fft(x):
    """Radix-2 complex FFT of a list whose length is a power of two."""
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = complex(math.cos(-2 * math.pi * k / n), math.sin(-2 * math.pi * k / n)) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def sounding(left, level=0.05):
    idx = [i for i, v in enumerate(left) if abs(v) > level]
    return left[idx[0]:idx[-1] + 1] if idx else []


def magnitude_spectrum(x, n=4096, windows=8):
    """The mean magnitude spectrum of `windows` Hann windows spread over x."""
    acc = [0.0] * (n // 2)
    if len(x) < n:
        return acc
    step = max(1, (len(x) - n) // max(1, windows - 1))
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / n) for i in range(n)]
    for w in range(windows):
        seg = x[w * step:w * step + n]
        if len(seg) < n:
            break
        spec = fft([complex(v * h) for v, h in zip(seg, hann)])
        for k in range(n // 2):
            acc[k] += abs(spec[k]) / windows
    return acc


def spectral_difference_db(x, ideal):
    a, b = magnitude_spectrum(x), magnitude_spectrum(ideal)
    num = sum((p - q) ** 2 for p, q in zip(a, b))
    den = sum(q * q for q in b)
    return 10 * math.log10(max(num, 1e-20) / den) if den > 0 else float("nan")


PROGRAM_CASES = [("x0.5", 0.5, 0.0), ("x0.8", 0.8, 0.0), ("x1.25", 1.25, 0.0), ("x2", 2.0, 0.0),
                 ("-7 st", 1.0, -7.0), ("+7 st", 1.0, 7.0)]


def make_program_sources(tmp):
    """The four 10 s 44.1 kHz 16-bit stereo WAVs of the comparison."""
    files = {}
    def sox(*args):
        subprocess.run(["sox", "-V1"] + list(args), check=True)
    files["sine"] = tmp + "/sine.wav"
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", files["sine"], "synth", "10", "sine", "1000", "vol", "0.5")
    files["chord"] = tmp + "/chord.wav"
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", files["chord"], "synth", "10", "sine", "261.63", "sine", "329.63",
        "sine", "392", "remix", "1,2,3", "1,2,3", "vol", "0.3")
    click = tmp + "/click1.wav"
    sox("-n", "-r", "44100", "-c", "2", "-b", "16", click, "synth", "441s", "sine", "1000", "vol", "0.5", "pad",
        "1000s", "20609s")
    files["clicks"] = tmp + "/clicks.wav"
    sox(click, files["clicks"], "repeat", "19")
    speech = tmp + "/speech22.wav"
    subprocess.run(["espeak-ng", "-w", speech, "The quick brown fox jumps over the lazy dog. " * 6], check=True)
    files["speech"] = tmp + "/speech.wav"
    sox(speech, "-r", "44100", "-c", "2", "-b", "16", files["speech"], "trim", "0", "10", "pad", "0", "10", "trim", "0",
        "10")
    return files


def program_comparison(a, tmp):
    program = os.path.abspath(os.path.join(a.program_dir, "Qor8_E"))
    maker = os.path.abspath(os.path.join(a.build, "bench", "qor_stretch_project"))
    need("sox", "espeak-ng", "rubberband", "/usr/bin/time", program, maker)
    files = make_program_sources(tmp)
    print("\nThe program beside rubberband: 10 s 44.1 kHz stereo files, `Qor8_E` playing a one-object project "
          "to the file device, `rubberband -t/-p` to a WAV; %d runs after a warm-up, median [min-max]" % a.runs)
    print("%-7s %-7s %-9s %22s %22s %18s %9s %9s %8s %8s" % ("file", "case", "ours", "ours s", "rubberband s",
                                                            "rb / ours", "len ours", "len rb", "dB ours", "dB rb"))
    for fname, src in files.items():
        if fname not in a.files.split(","):
            continue
        for label, ratio, semis in PROGRAM_CASES:
            rb_out = tmp + "/rb.wav"
            rb_args = ["-t", "%.9f" % ratio] if semis == 0 else ["-p", "%g" % semis]
            for name, bits in ALGORITHMS:
                if name not in a.algorithms.split(","):
                    continue
                folder = tmp + "/p"
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                shutil.copy(src, folder + "/in.wav")
                subprocess.run([maker, folder, bits, "%.9f" % (1.0 / ratio), "%g" % semis], check=True,
                               stdout=subprocess.DEVNULL)
                out = folder + "/out.wav"
                env = dict(os.environ, QOR_AUDIO="file:" + out, TMPDIR=folder)
                cmds = [("ours", [program, "--display=headless", folder + "/fx.VIP"], env, out),
                        ("rubberband", ["rubberband"] + rb_args + [src, rb_out], None, rb_out)]
                t, _ = measure(cmds, a.runs, tmp + "/rss")
                line = "%-7s %-7s %-9s %22s %22s %18s" % (fname, label, name, spread(t["ours"]), spread(t["rubberband"]),
                                                           spread(ratios(t["rubberband"], t["ours"]), "%.2f"))
                if fname == "sine":
                    ideal = tmp + "/ideal.wav"
                    subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", ideal,
                                    "synth", "%.6f" % (10 * ratio), "sine", "%.6f" % (1000 * 2 ** (semis / 12)), "vol",
                                    "0.5"], check=True)
                    ideal_left = read_left(ideal)
                    figures = []
                    for path in (out, rb_out):
                        span = sounding(read_left(path))
                        figures.append(100 * (len(span) / (441000 * ratio) - 1.0))
                    for path in (out, rb_out):
                        figures.append(spectral_difference_db(sounding(read_left(path)), ideal_left))
                    line += " %8.3f%% %8.3f%% %8.1f %8.1f" % tuple(figures)
                print(line)


CHORD = (220.0, 277.18, 329.63)


def spurious_db(x, rate=44100, n=8192):
    """The strongest spectral peak away from the chord's tones against the strongest tone, in dB."""
    spec = magnitude_spectrum(x, n=n, windows=8)
    tone = other = 1e-20
    for k, m in enumerate(spec):
        f = k * rate / n
        if any(abs(f - t) <= 25.0 for t in CHORD):
            tone = max(tone, m)
        elif f > 40.0:
            other = max(other, m)
    return 20 * math.log10(other / tone)


def chord_comparison(a, tmp):
    tool = os.path.abspath(os.path.join(a.build, "bench", "qor_dsp_file"))
    need("sox", "rubberband", "/usr/bin/time", tool)
    src = tmp + "/chord.wav"
    subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", src, "synth", "10",
                    "sine", "%g" % CHORD[0], "sine", "%g" % CHORD[1], "sine", "%g" % CHORD[2], "remix", "1,2,3",
                    "1,2,3", "vol", "0.3"], check=True)
    print("10 s 44.1 kHz stereo A major chord stretched to a float WAV, whole processes, %d runs after a warm-up; "
          "median [min-max]; spurious: strongest component away from the tones, dB against the strongest tone" % a.runs)
    print("%-6s %-7s %22s %22s %18s %12s %12s" % ("ratio", "ours", "ours s", "rubberband s", "rb / ours", "spur ours",
                                                  "spur rb"))
    for ratio in (0.5, 0.8, 1.25, 2.0):
        for name, bits in ALGORITHMS:
            if name not in ("Smooth", "Voice"):
                continue
            ours, rb = tmp + "/ours.wav", tmp + "/rb.wav"
            cmds = [("ours", [tool, "stretch", bits, "%.9f" % (1.0 / ratio), src, ours], None, ours),
                    ("rubberband", ["rubberband", "-q", "-t", "%.9f" % ratio, src, rb], None, rb)]
            t, _ = measure(cmds, a.runs, tmp + "/rss")
            figures = [spurious_db(sounding(read_left(path))) for path in (ours, rb)]
            print("%-6s %-7s %22s %22s %18s %12.1f %12.1f" % (ratio, name, spread(t["ours"]), spread(t["rubberband"]),
                                                            spread(ratios(t["rubberband"], t["ours"]), "%.2f"),
                                                            *figures))


def in_scratch_folder(prefix, comparison, a):
    """Runs comparison(a, folder) in a new scratch folder, removed afterwards."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    try:
        comparison(a, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--program", action="store_true", help="the whole program beside rubberband")
    ap.add_argument("--program-dir", default=None, help="where Qor8_E is (default: the build directory)")
    ap.add_argument("--files", default="sine,chord,clicks,speech", help="which of the program comparison's files")
    ap.add_argument("--algorithms", default="Standard,Smooth,Voice", help="which of the program comparison's algorithms")
    ap.add_argument("--chord", action="store_true", help="Smooth and Voice on a chord beside rubberband")
    a = ap.parse_args()
    if a.chord:
        in_scratch_folder("qor-stretch-chord-", chord_comparison, a)
        return
    if a.program:
        a.program_dir = a.program_dir or a.build
        in_scratch_folder("qor-stretch-program-", program_comparison, a)
        return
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
