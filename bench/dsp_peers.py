#!/usr/bin/env python3
"""The real-time EQ, compressor and reverb kernels beside their peers, as whole processes.

60 s of 48 kHz stereo noise (32-bit float WAV, made by sox) goes through each
effect to a 32-bit float WAV: ours is qor_dsp_file (bench/tools/dsp_file.cpp:
the kernels the program's mixer runs, over blocks of 4096 frames). The EQ and the
compressor are beside sox's own effects (equalizer x4, compand with the same curve).

The reverb's peer is a convolution with the reverb's own impulse response, run by
ffmpeg's afir (partitioned FFT convolution). The reverb (12 damped combs and 4
all-passes with fixed lengths, gains and cross-feed, dry and wet mixed in) is a
linear, time-invariant filter: each output channel is the sum of both input
channels, each through its own response (left to left, left to right, right to
left, right to right). Convolving the input with those four responses is the same
work by another method; sox's reverb is another algorithm, with no setting near
ours (it is shown untimed, for reference). The responses are rendered untimed
before the rounds: qor_dsp_file reverb over an impulse of 2^20 on each channel,
scaled back by 2^-20 (a power of two scales every float operation exactly). The
impulse is that large because the kernel clears its lines once they fall below
about -140 dB at a block's start, and a unit impulse reaches that before its tail
has died away. Each response is cut where what is left of it holds less than
-120 dB of its energy. ffmpeg splits the stereo input into four channels (L, L,
R, R), convolves each with one response from a 4-channel IR file, and sums them
pairwise back to stereo; its filters run on one thread, as ours does.

Before any figure of an effect is printed, both outputs' RMS and peak levels
(sox stats, after the first second) are set side by side: the figures are printed
only where they lie within 1 dB of each other (the same work). One warm-up, then
rounds of every command; the ratio peer / ours comes from the figures of one round.
Usage: bench/dsp_peers.py [bench-build-dir] [--runs N]
"""
import argparse
import array
import math
import os
import shutil
import struct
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


# (kind, peer, the peer's arguments after "sox in.wav -e floating-point -b 32 out.wav")
SOX_EFFECTS = [
    ("eq", ["equalizer", "100", "1q", "3", "equalizer", "1000", "1q", "6", "equalizer", "4000", "1q", "-4",
            "equalizer", "10000", "1q", "2"]),
    ("compressor", ["compand", "0.005,0.05", compressor_curve()]),
]
# sox's reverb: another algorithm, its levels shown for reference only.
SOX_REVERB = ["reverb", "50"]
RATE = 48000
IMPULSE = 2.0 ** 20  # scales the kernel's float arithmetic exactly
IMPULSE_SECONDS = 5  # far past the response's end (below -160 dB after 3 s)
TAIL_DB = -120.0


def read_wav(path):
    """The samples of a 32-bit float WAV, interleaved, and its channel count."""
    with open(path, "rb") as f:
        b = f.read()
    at, channels = 12, 0
    while at + 8 <= len(b):
        chunk, size = b[at:at + 4], struct.unpack("<I", b[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            channels = struct.unpack("<H", b[at + 10:at + 12])[0]
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(b[at + 8:at + 8 + size])
            return samples, channels
        at += 8 + size + (size & 1)
    raise ValueError("%s has no data" % path)


def write_wav(path, channels):
    """A 32-bit float WAV at RATE from equally long channel lists."""
    n, c = len(channels[0]), len(channels)
    samples = array.array("f", [0.0]) * (n * c)
    for i, ch in enumerate(channels):
        samples[i::c] = array.array("f", ch)
    data = samples.tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 3, c, RATE, RATE * 4 * c, 4 * c, 32) +
                b"data" + struct.pack("<I", len(data)) + data)


def tail_start(h):
    """The length past which what is left of the response h holds less than TAIL_DB
    of its energy."""
    limit = sum(v * v for v in h) * 10 ** (TAIL_DB / 10)
    rest, n = 0.0, len(h)
    while n > 0 and rest + h[n - 1] * h[n - 1] <= limit:
        n -= 1
        rest += h[n] * h[n]
    return n


def reverb_response(tool, tmp):
    """The reverb's four responses (L->L, L->R, R->L, R->R) as a 4-channel float WAV
    in the order ffmpeg's split feeds them (L, L, R, R); its length in frames. Fails
    when the impulse was too short for the response to end inside it."""
    n = RATE * IMPULSE_SECONDS
    silence, impulse = [0.0] * n, [IMPULSE] + [0.0] * (n - 1)
    responses = []
    for side, pair in (("left", [impulse, silence]), ("right", [silence, impulse])):
        write_wav(tmp + "/impulse.wav", pair)
        subprocess.run([tool, "reverb", tmp + "/impulse.wav", tmp + "/response.wav"], check=True)
        out, _ = read_wav(tmp + "/response.wav")
        responses += [[v / IMPULSE for v in out[0::2]], [v / IMPULSE for v in out[1::2]]]
    length = max(tail_start(h) for h in responses)
    if length >= n - RATE:
        raise SystemExit("the reverb's response does not end within %d s" % IMPULSE_SECONDS)
    write_wav(tmp + "/ir.wav", [h[:length] for h in responses])
    return tmp + "/ir.wav", length


def ffmpeg_convolution(src, ir, out):
    """ffmpeg 5.1 (Debian 12): afir with no gain of its own (gtype=none); its output is
    then twice the plain convolution, which wet=0.5 takes back."""
    graph = ("[0:a]pan=4c|c0=c0|c1=c0|c2=c1|c3=c1[split];[split][1:a]afir=gtype=none:wet=0.5[wet];"
             "[wet]pan=stereo|c0=c0+c2|c1=c1+c3")
    return ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-filter_complex_threads", "1",
            "-i", src, "-i", ir, "-filter_complex", graph, "-c:a", "pcm_f32le", out]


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
    need("sox", "ffmpeg", "/usr/bin/time", tool)
    tmp = tempfile.mkdtemp(prefix="qor-dsp-")
    try:
        src = tmp + "/in.wav"
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "32", "-e", "floating-point", src, "synth",
                        "60", "whitenoise", "vol", "0.5"], check=True)
        ir, ir_frames = reverb_response(tool, tmp)
        print("60 s 48 kHz stereo float WAV through one effect to a float WAV, whole processes, "
              "%d runs after a warm-up; median [min-max]" % a.runs)
        print("input: RMS %.1f dB, peak %.1f dB" % levels(src))
        print("reverb response: 4 paths (L->L, L->R, R->L, R->R), %d frames (%.2f s, the tail left below %g dB)"
              % (ir_frames, ir_frames / RATE, TAIL_DB))
        print("%-11s %-14s %24s %24s %18s %26s" % ("effect", "peer", "ours s", "peer s", "peer time / ours",
                                                  "RMS / peak dB ours | peer"))
        rows = [(kind, "sox", ["sox", src, "-e", "floating-point", "-b", "32", tmp + "/peer.wav"] + args)
                for kind, args in SOX_EFFECTS]
        rows.append(("reverb", "ffmpeg afir", ffmpeg_convolution(src, ir, tmp + "/peer.wav")))
        for kind, peer, peer_cmd in rows:
            cmds = [("ours", [tool, kind, src, tmp + "/ours.wav"], None, tmp + "/ours.wav"),
                    ("peer", peer_cmd, None, tmp + "/peer.wav")]
            for _, cmd, _, _ in cmds:
                subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
            ours, theirs = levels(tmp + "/ours.wav"), levels(tmp + "/peer.wav")
            shown = "%.1f / %.1f | %.1f / %.1f" % (ours + theirs)
            if max(abs(ours[0] - theirs[0]), abs(ours[1] - theirs[1])) > 1.0:
                print("%-11s %-14s levels differ by more than 1 dB (%s): not the same work, no figures"
                      % (kind, peer, shown))
                continue
            t, _ = measure(cmds, a.runs, tmp + "/rss")
            print("%-11s %-14s %24s %24s %18s %26s" % (kind, peer, spread(t["ours"]), spread(t["peer"]),
                                                       spread(ratios(t["peer"], t["ours"]), "%.2f"), shown))
        subprocess.run(["sox", src, "-e", "floating-point", "-b", "32", tmp + "/peer.wav"] + SOX_REVERB, check=True,
                       stderr=subprocess.DEVNULL)
        print("%-11s %-14s another algorithm, not timed: RMS / peak dB ours %.1f / %.1f | sox %.1f / %.1f"
              % (("reverb", "sox " + " ".join(SOX_REVERB)) + levels(tmp + "/ours.wav") + levels(tmp + "/peer.wav")))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
