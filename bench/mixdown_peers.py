#!/usr/bin/env python3
"""Offline mixdown beside its peers, as a user would compare the tools.

N distinct 60 s, 48 kHz, 16-bit (or with --bits 24, 24-bit) stereo WAVs made by
sox are mixed to one 24-bit WAV by each tool, each run a whole process:
  ours      Qor8_E --display=headless --bounce=out.wav --bounce-format=24 mix.edl
            (the offline mixdown of an edit list: one object, a volume and a
            pan per track; a mix whose blocks carry nothing from one block to
            the next renders in contiguous parts side by side, one copy of the
            process a part, as many as the processors left free (or
            QOR8_BOUNCE_THREADS); otherwise the tracks render side by side on a helper thread
            when the machine leaves processors free now (QOR8_BOUNCE_THREADS
            sets the number of threads), else a worker thread reads the sources
            ahead of the render thread; the others run on one thread)
  ours play QOR_AUDIO=file:out.wav Qor8_E --display=headless mix.edl
            (the same edit list played through the read-ahead play cache to
            the file device, which runs as fast as the render goes)
  ecasound  ecasound -a:k -i tk.wav -ea:V -epp:P ... -a:all -o out.wav
  sox -M    sox -M t1.wav ... out.wav remix L R     (the tracks side by side, each
            channel's volume and pan as a gain, the left and the right summed)
  cat       cat t1.wav ... > /dev/null               (reading the same files)
The sources are written to disk (sync) before the first run. Before any is timed,
each tool's mix is made once and set beside our bounce: the same number of
frames and every sample within one 16-bit step (the sum of the same sources
with the same gains differs only by the rounding to 24 bits; of our play, all
but its first 10 ms, and what the file device writes after the end within a
16-bit step of silence); a tool whose mix differs is reported, nothing is
timed, and the script exits non-zero.
After one warm-up
round, every round runs the five in turn; the ratios come
from the figures of one round. Each tool writes a new file: the output of its
previous run is removed before the run, untimed (replacing a file costs the
replacing process the freeing of the old one's pages, and on ext4 a flush of
the new one). Prints the median and the min-max spread of
each, the peak resident size of each process with its growth per added
track, and the CPU seconds (user + system) of the bounce and of the play.
  ours 1 t  the bounce with QOR8_BOUNCE_THREADS=1 (every track on the render
            thread): the bounce's CPU seconds and time are set beside it.
With --cpus 2,4,all every command runs under `taskset -c` to the first 2, 4 or all
of the processors this script may use, and with --hog also once more with one
CPU-bound process of another kind (sha1sum of /dev/zero) on the same processors.
Usage: bench/mixdown_peers.py [bench-build-dir] [--runs N] [--tracks 8,32,128] [--bits 16|24]
       [--seconds S] [--cpus all] [--hog] [--no-play]
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import peers
from peers import measure, need, ratios, spread

RATE, SECONDS = 48000, 60


def edit_list(path, sources):
    """An edit list of one object a track over the whole of each source, a volume
    and a pan per track."""
    frames = RATE * SECONDS
    lines = ["TRUV EDL File Format Version 1.20", "Sample Rate: %d" % RATE, "Source Table Entries:"]
    lines += ['"%s"' % s.replace("/", "\\") for s in sources]
    for k in range(1, len(sources) + 1):
        lines += ['Track %d "T%d"' % (k, k), "%d %d 0 %d 0 %d 0.00" % (k, k, frames, frames)]
    for k in range(1, len(sources) + 1):
        lines += ["Volume for Track %d" % k, "0 -3.0", "Pan for Track %d" % k, "0 %.2f" % pan(k)]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def pan(k):  # 0..2, 1 the centre
    return 0.5 + (k % 5) / 4


VOLUME = 10 ** (-3.0 / 20)  # the -3 dB of every track


def pan_gains(k):
    """The left and right gains of track k's pan in the edit list (below 1 towards the
    right): the far side falls linearly to nothing, the near one stays whole."""
    p = pan(k)
    return (min(1.0, p), min(1.0, 2.0 - p))


def read_wav(path):
    """(channels, samples as fractions of full scale) of a 16-, 24- or 32-bit PCM WAV."""
    import array
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit("%s: not a WAV file" % path)
    at, fmt, pcm = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if tag == b"fmt ":
            fmt = (int.from_bytes(data[at + 10:at + 12], "little"), int.from_bytes(data[at + 22:at + 24], "little"))
        elif tag == b"data":
            pcm = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    if not fmt or pcm is None or fmt[1] not in (16, 24, 32):
        sys.exit("%s: no 16-, 24- or 32-bit PCM data" % path)
    channels, bits = fmt
    if bits == 24:
        wide = bytearray(len(pcm) // 3 * 4)
        for i in range(3):
            wide[i + 1::4] = pcm[i::3]
        pcm, bits = bytes(wide), 32
    values = array.array("h" if bits == 16 else "i")
    values.frombytes(pcm[:len(pcm) // values.itemsize * values.itemsize])
    return channels, values, float(1 << (bits - 1))


def same_mix(name, path, ours_path, play=False):
    """Whether `path` holds the mix of our bounce: the same frames, every sample within
    one 16-bit step. Prints the reason and answers False otherwise. With `play`, the
    output of a play through the file device: its first 10 ms (the play's fade-in) are
    left out, and it may go on after the mix's end (the device writes whole buffers)
    with nothing above a 16-bit step."""
    (ch, a, fa), (_, b, fb) = read_wav(path), read_wav(ours_path)
    if play and len(a) > len(b) and max(map(abs, a[len(b):])) <= fa / 32768:
        skip = 2 * (RATE // 100)
        a, b = a[skip:len(b)], b[skip:]
    if ch != 2 or len(a) != len(b):
        print("%s: not the work asked for (%d channels, %d frames; ours %d frames)"
              % (name, ch, len(a) // max(1, ch), len(b) // 2), file=sys.stderr)
        return False
    worst = max(map(abs, map(lambda x, y: x / fa - y / fb, a, b)), default=0.0)
    if worst > 1 / 32768:
        print("%s: not the work asked for (a sample %.1f 16-bit steps from ours)" % (name, worst * 32768),
              file=sys.stderr)
        return False
    return True


def commands(tmp, qor, n, prefix=(), play=True):
    src = ["%s/t%d.wav" % (tmp, k) for k in range(1, n + 1)]
    edl = "%s/mix%d.edl" % (tmp, n)
    edit_list(edl, src)
    env = dict(os.environ, QOR_AUDIO="file:%s/ours.wav" % tmp, TMPDIR=tmp)
    eca = ["ecasound", "-q"]
    for k, s in enumerate(src, 1):
        eca += ["-a:%d" % k, "-i", s, "-ea:%.6f" % (VOLUME * 100), "-epp:%g" % ((2 - pan(k)) * 50)]
    eca += ["-a:all", "-f:s24_le,2,%d" % RATE, "-o", tmp + "/eca.wav"]
    gains = [pan_gains(k) for k in range(1, n + 1)]
    sox = ["sox", "-M"] + src + ["-b", "24", "-t", "wavpcm", tmp + "/sox.wav", "remix"]
    for side in (0, 1):
        sox.append(",".join("%dv%.6f" % (2 * k + 1 + side, VOLUME * g[side]) for k, g in enumerate(gains)))
    bounce = [qor, "--settings=%s/q.ini" % tmp, "--display=headless", "--bounce=%s/bounce.wav" % tmp,
              "--bounce-format=24", edl]
    one = dict(os.environ, TMPDIR=tmp, QOR8_BOUNCE_THREADS="1")
    cmds = [
        ("ours", bounce, dict(os.environ, TMPDIR=tmp), tmp + "/bounce.wav"),
        ("ours 1 t", bounce, one, tmp + "/bounce.wav"),
        ("ours play", [qor, "--settings=%s/q.ini" % tmp, "--display=headless", edl], env, tmp + "/ours.wav"),
        ("ecasound", eca, None, tmp + "/eca.wav"),
        ("sox -M", sox, None, tmp + "/sox.wav"),
        ("cat", ["cat"] + src, None),
    ]
    if not play:
        cmds = [c for c in cmds if c[0] != "ours play"]
    return [(c[0], list(prefix) + c[1]) + tuple(c[2:]) for c in cmds]


def processors(setting):
    """The first `setting` processors this script may use (all: every one)."""
    mine = sorted(os.sched_getaffinity(0))
    return mine if setting == "all" else mine[:int(setting)]


def limited_rounds(cpus_arg, with_hog):
    """For each processor setting of `cpus_arg` (e.g. "4,all"), and beside one CPU-bound
    process too when `with_hog`: prints the round's header and yields (processors,
    taskset prefix, hog); the CPU-bound process ends with the round."""
    for setting in cpus_arg.split(","):
        cpus = processors(setting)
        prefix = ["taskset", "-c", ",".join(str(c) for c in cpus)]
        for hog in ((False, True) if with_hog else (False,)):
            print("-- on %d processors%s; load before: %s"
                  % (len(cpus), ", beside one CPU-bound process (sha1sum /dev/zero)" if hog else "",
                     open("/proc/loadavg").read().split()[0]))
            hogger = subprocess.Popen(prefix + ["sha1sum", "/dev/zero"], stdout=subprocess.DEVNULL) if hog else None
            try:
                yield cpus, prefix, hog
            finally:
                if hogger:
                    hogger.kill()
                    hogger.wait()


def check(cmds, tmp):
    """Makes each tool's mix once, untimed, and sets it beside our bounce; exits
    non-zero, naming each tool whose mix differs, before anything is timed."""
    for name, cmd, env, *out in cmds:
        if out and os.path.exists(out[0]):
            os.remove(out[0])
        if subprocess.call(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
            sys.exit("failed: %s" % " ".join(cmd[:6]))
    ours = tmp + "/bounce.wav"
    frames = (len(read_wav(ours)[1]) // 2) if os.path.exists(ours) else 0
    if frames != RATE * SECONDS:
        sys.exit("ours bounced %d frames, not the %d of %d s" % (frames, RATE * SECONDS, SECONDS))
    bad = [name for name, _, _, *out in cmds
           if out and out[0] != ours and not same_mix(name, out[0], ours, name == "ours play")]
    if bad:
        sys.exit("not timed: %s mixed other than ours" % ", ".join(bad))


def mixdown(a, tmp, qor, sizes, cpus, hog):
    prefix = ("taskset", "-c", ",".join(str(c) for c in cpus))
    print("\n-- on %d processors (%s)%s; load before: %s"
          % (len(cpus), prefix[2], ", beside one CPU-bound process (sha1sum /dev/zero)" if hog else "",
             open("/proc/loadavg").read().split()[0]))
    hogger = subprocess.Popen(list(prefix) + ["sha1sum", "/dev/zero"], stdout=subprocess.DEVNULL) if hog else None
    try:
        print("%6s %-10s %22s %12s %22s %22s" % ("tracks", "tool", "seconds", "peak MiB", "its time / ours",
                                                  "ours / cat"))
        rss = {}
        for n in sizes:
            cmds = commands(tmp, qor, n, prefix, a.play)
            check(cmds, tmp)
            t, m = measure(cmds, a.runs, tmp + "/rss")
            for name in t:
                rss.setdefault(name, {})[n] = statistics.median(m[name]) / 1024
                ratio = ratios(t[name], t["ours"])
                per_cat = ratios(t[name], t["cat"]) if name.startswith("ours") else None
                print("%6d %-10s %22s %12.1f %22s %22s" % (n, name, spread(t[name]), rss[name][n],
                                                           spread(ratio, "%.2f") if name != "ours" else "",
                                                           spread(per_cat, "%.2f") if per_cat else ""))
            c = peers.cpu
            print("%6d CPU s: ours %s, ours 1 t %s; ours / ours 1 t: CPU %s, time %s"
                  % (n, spread(c["ours"]), spread(c["ours 1 t"]), spread(ratios(c["ours"], c["ours 1 t"]), "%.2f"),
                     spread(ratios(t["ours"], t["ours 1 t"]), "%.2f")))
        return rss
    finally:
        if hogger:
            hogger.kill()
            hogger.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build-bench")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--tracks", default="8,32,128")
    ap.add_argument("--bits", type=int, choices=(16, 24), default=16)
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--cpus", default="all")
    ap.add_argument("--hog", action="store_true")
    ap.add_argument("--no-play", dest="play", action="store_false")
    a = ap.parse_args()
    global SECONDS
    SECONDS = a.seconds
    qor = os.path.abspath(os.path.join(a.build, "Qor8_E"))
    need("sox", "ecasound", "/usr/bin/time", "taskset", "sha1sum")
    sizes = [int(x) for x in a.tracks.split(",")]
    tmp = tempfile.mkdtemp(prefix="qor-mixdown-")
    try:
        # Distinct material per track, made by two sox processes at a time (plain PCM
        # headers: ecasound reads no WAVE_FORMAT_EXTENSIBLE, which sox writes for 24 bits).
        makers = [["sox", "-n", "-r", str(RATE), "-c", "2", "-b", str(a.bits), "-t", "wavpcm", "%s/t%d.wav" % (tmp, k), "synth",
                   str(SECONDS), "sine", str(80 + 37 * k), "sine", str(130 + 53 * k), "vol", "0.02"]
                  for k in range(1, max(sizes) + 1)]
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            for rc in pool.map(subprocess.call, makers):
                if rc != 0:
                    sys.exit("sox could not make the sources")
        # The new sources (1.5 GB for 128 tracks of 60 s) are written to disk before the
        # first run: else the system writes them back while the first sizes are
        # measured, and every tool's runs share the machine with that work at random.
        os.sync()
        print("mixdown of N x %d s %d Hz %d-bit stereo WAVs to a 24-bit WAV, whole processes, "
              "%d runs after a warm-up, the tools in turn each round; median [min-max]"
              % (SECONDS, RATE, a.bits, a.runs))
        print("ours (the bounce) renders a mix free of state from block to block in contiguous parts side by side "
              "(a copy of the process a part, as many as the processors it may use leave free, at most 8), "
              "else the tracks on as many threads as the processors it may use leave free "
              "(one by default, at most three in four of them, one for two tracks; QOR8_BOUNCE_THREADS=%s), else "
              "reads the sources ahead on one worker thread; a writer thread writes the output; ecasound, sox and "
              "cat run on one thread" % os.environ.get("QOR8_BOUNCE_THREADS", "unset"))
        rss = {}
        for setting in a.cpus.split(","):
            for hog in ((False, True) if a.hog else (False,)):
                rss = mixdown(a, tmp, qor, sizes, processors(setting), hog)
        print("load after: %s" % open("/proc/loadavg").read().split()[0])
        if len(sizes) > 1:
            lo, hi = min(sizes), max(sizes)
            print("peak resident size per added track (%d to %d tracks, the last setting):" % (lo, hi))
            for name in [x for x in ("ours", "ours play", "ecasound", "sox -M") if x in rss]:
                print("  %-10s %7.1f KiB" % (name, (rss[name][hi] - rss[name][lo]) * 1024 / (hi - lo)))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
