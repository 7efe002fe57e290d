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
With --quality: the tempo-pitch render (`qor_dsp_file stretch`: "Standard", "Smooth" and
"Voice") beside rubberband's default engine (R2, `rubberband -t R` / `-p S`) and its `--fine`
engine (R3) on two 10 s 44.1 kHz stereo sources made by sox at 16 bits and stored as float: a 440
Hz sine and an A major chord (220, 277.18, 329.63 Hz), at length ratios 0.5, 0.8, 1.25 and 2 and at
-7 and +7 semitones.
Before anything is timed, each output is checked against the work asked for: its sounding span
(first to last frame above 0.05) within 1 % of 10 s x ratio, and in the steady part every expected
tone (the source's tones x 2^(semitones/12)) standing within 1 % of its frequency and no more
than 12 dB below the strongest. The steady
part is the sounding span less its first and last 0.5 s (on both sides alike, so that neither
tool's start or end counts); its power spectrum is averaged over 32768-point Blackman-Harris
windows (half overlap). A tool whose output fails the check is shown with its figures and not
timed ("Voice", the monophonic voice, follows one fundamental: on the chord that is expected, and
any other failure ends the run with status 1). Printed per case: the times (median [min-max]), the
sounding length error, the worst tone frequency error, the weakest tone, the strongest spurious
peak (the highest bin from 20 Hz to 20 kHz more than 8 Hz from every expected tone, dB against the
strongest tone, lower is cleaner) and the harmonic-to-noise ratio (the energy within 8 Hz of the
expected tones against all the rest from 20 Hz up, dB, higher is cleaner), and the same two
figures of a sox-made ideal output (the measurement's own floor).
Usage: bench/stretch_peers.py [bench-build-dir] [--runs N] [--program [--program-dir DIR] [--files sine,...]
                                                               [--algorithms Smooth,...]] [--quality]
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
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


def numpy_module():
    """numpy; where this interpreter has none, the script starts again under the system's
    Python (Debian's python3-numpy installs there)."""
    try:
        import numpy
        return numpy
    except ImportError:
        system = "/usr/bin/python3"
        if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
            os.execv(system, [system] + sys.argv)
        sys.exit("the --quality figures need numpy (Debian python3-numpy)")


QUALITY_CASES = [("x0.5", 0.5, 0.0), ("x0.8", 0.8, 0.0), ("x1.25", 1.25, 0.0), ("x2", 2.0, 0.0),
                 ("-7 st", 1.0, -7.0), ("+7 st", 1.0, 7.0)]
QUALITY_SOURCES = [("sine", (440.0,), 0.5), ("chord", CHORD, 0.3)]
TONE_BAND_HZ = 8.0


def read_left_array(np, path):
    raw = path + ".raw"
    subprocess.run(["sox", "-V1", path, "-t", "f32", "-c", "2", raw], check=True)
    data = np.fromfile(raw, dtype="<f4")
    os.remove(raw)
    return data[0::2].astype(np.float64)


def sounding_array(np, x, level=0.05):
    idx = np.flatnonzero(np.abs(x) > level)
    return x[idx[0]:idx[-1] + 1] if len(idx) else x[:0]


def steady_spectrum(np, x, rate=44100, n=32768, edge=0.5):
    """The mean power spectrum of the sounding span less its first and last `edge` seconds,
    over n-point 4-term Blackman-Harris windows at half overlap; and the bins' frequencies."""
    s = sounding_array(np, x)
    cut = int(edge * rate)
    s = s[cut:len(s) - cut]
    if len(s) < n:
        return None, None
    k = np.arange(n)
    w = (0.35875 - 0.48829 * np.cos(2 * np.pi * k / n) + 0.14128 * np.cos(4 * np.pi * k / n)
         - 0.01168 * np.cos(6 * np.pi * k / n))
    starts = range(0, len(s) - n + 1, n // 2)
    power = sum(np.abs(np.fft.rfft(s[a:a + n] * w)) ** 2 for a in starts) / len(starts)
    return power, np.fft.rfftfreq(n, 1.0 / rate)


def peak_near(np, power, freqs, hz):
    """The interpolated frequency and the power of the highest bin within the tone band of hz."""
    band = np.flatnonzero(np.abs(freqs - hz) <= TONE_BAND_HZ)
    i = band[np.argmax(power[band])]
    if 0 < i < len(power) - 1:
        a, b, c = (math.log(max(power[j], 1e-30)) for j in (i - 1, i, i + 1))
        d = a - 2 * b + c
        offset = 0.5 * (a - c) / d if d != 0 else 0.0
    else:
        offset = 0.0
    return freqs[i] + offset * (freqs[1] - freqs[0]), power[i]


def quality_figures(np, path, tones, ratio):
    """(sounding length error %, worst tone frequency error %, weakest tone dB below the strongest,
    spurious peak dB, harmonic-to-noise dB) of one output."""
    x = read_left_array(np, path)
    length = 100 * (len(sounding_array(np, x)) / (441000 * ratio) - 1.0)
    power, freqs = steady_spectrum(np, x)
    if power is None:
        return length, float("inf"), float("inf"), float("nan"), float("nan")
    peaks = [peak_near(np, power, freqs, t) for t in tones]
    strongest = max(p for _, p in peaks)
    freq_error = max(abs(f / t - 1.0) * 100 for (f, _), t in zip(peaks, tones))
    weakest = 10 * math.log10(strongest / max(min(p for _, p in peaks), 1e-30))
    near = np.zeros(len(freqs), dtype=bool)
    for t in tones:
        near |= np.abs(freqs - t) <= TONE_BAND_HZ
    audible = (freqs >= 20.0) & (freqs <= 20000.0)
    spurious = 10 * math.log10(max(power[audible & ~near].max(), 1e-30) / strongest)
    rest = power[(freqs >= 20.0) & ~near].sum()
    hnr = 10 * math.log10(power[near].sum() / max(rest, 1e-30))
    return length, freq_error, weakest, spurious, hnr


def make_tones(path, seconds, tones, level):
    """Sines summed at `level`, made at 16 bits (with sox's dither, seeded alike every run) and
    stored as 32-bit float. The dither's floor (about -98 dB) is what any recording has: a float
    sine exact to the last bit, with nothing at all between its tones, sets off rubberband R2's
    transient detection every few blocks (its level then dips to half)."""
    fixed = path + ".16.wav"
    args = ["sox", "-V1", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", fixed, "synth", "%.6f" % seconds]
    for t in tones:
        args += ["sine", "%.6f" % t]
    if len(tones) > 1:
        mix = ",".join(str(i + 1) for i in range(len(tones)))
        args += ["remix", mix, mix]
    subprocess.run(args + ["vol", "%g" % level], check=True)
    subprocess.run(["sox", "-V1", fixed, "-e", "floating-point", "-b", "32", path], check=True)
    os.remove(fixed)


def quality_comparison(a, tmp):
    np = numpy_module()
    tool = os.path.abspath(os.path.join(a.build, "bench", "qor_dsp_file"))
    need("sox", "rubberband", "/usr/bin/time", tool)
    print("10 s 44.1 kHz stereo float sources; the tempo-pitch render (qor_dsp_file stretch) beside rubberband's "
          "default (R2) and --fine (R3) engines, whole processes, %d runs after a checked warm-up, median [min-max] "
          "seconds; steady part: the sounding span less 0.5 s at each end; spur: strongest spurious peak against the "
          "strongest tone, dB (lower is cleaner); HNR: tones against the rest, dB (higher is cleaner); len: sounding "
          "span against 10 s x ratio; Hz: worst tone frequency error; weak: weakest tone below the strongest, dB"
          % a.runs)
    print("%-6s %-6s %-11s %22s %8s %7s %7s %7s %7s" % ("source", "case", "tool", "seconds", "len %", "Hz %", "weak",
                                                       "spur", "HNR"))
    failures = []
    for sname, tones, level in QUALITY_SOURCES:
        src = tmp + "/%s.wav" % sname
        make_tones(src, 10.0, tones, level)
        for label, ratio, semis in QUALITY_CASES:
            shifted = tuple(t * 2 ** (semis / 12.0) for t in tones)
            rb_args = ["-t", "%.9f" % ratio] if semis == 0 else ["-p", "%g" % semis]
            cmds = []
            for name, bits in ALGORITHMS:
                out = tmp + "/%s.wav" % name
                cmds.append((name, [tool, "stretch", bits, "%.9f" % (1.0 / ratio), "%g" % semis, src, out], None, out))
            for name, extra in (("rubberband", []), ("rb --fine", ["--fine"])):
                out = tmp + "/rb%d.wav" % len(extra)
                cmds.append((name, ["rubberband", "-q"] + extra + rb_args + [src, out], None, out))
            # Every tool's output is checked before any is timed: the same length, the same tones.
            # One that fails is shown with its figures and left out of the timing; "Voice" follows
            # one fundamental, so on the chord its failure is shown and expected.
            figures, unchecked = {}, {}
            for name, cmd, _, out in cmds:
                if os.path.exists(out):
                    os.remove(out)
                subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                figures[name] = quality_figures(np, out, shifted, ratio)
                length, freq_error, weakest = figures[name][:3]
                if abs(length) > 1.0 or freq_error > 1.0 or weakest > 12.0:
                    unchecked[name] = "not the work asked for"
                    if name == "Voice" and len(tones) > 1:
                        unchecked[name] += " (one fundamental)"
                    else:
                        failures.append("%s, %s %s" % (name, sname, label))
            t, _ = measure([c for c in cmds if c[0] not in unchecked], a.runs, tmp + "/rss")
            ideal = tmp + "/ideal.wav"
            make_tones(ideal, 10.0 * ratio, shifted, level)
            figures["ideal (sox)"] = quality_figures(np, ideal, shifted, ratio)
            for name in [c[0] for c in cmds] + ["ideal (sox)"]:
                length, freq_error, weakest, spurious, hnr = figures[name]
                seconds = spread(t[name]) if name in t else "-"
                print("%-6s %-6s %-11s %22s %+8.3f %7.3f %7.1f %7.1f %7.1f %s" % (
                    sname, label, name, seconds, length, freq_error, weakest, spurious, hnr, unchecked.get(name, "")))
    if failures:
        sys.exit("not the work asked for, so not timed: " + "; ".join(failures))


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
    ap.add_argument("--quality", action="store_true",
                    help="stretch and pitch of a sine and a chord beside rubberband's two engines, checked and measured")
    a = ap.parse_args()
    if a.quality:
        in_scratch_folder("qor-stretch-quality-", quality_comparison, a)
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
