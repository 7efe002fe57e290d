"""Whole-process timing for the peer benchmarks (bench/*_peers.py).

Each command runs as a whole process under GNU time, which reports its peak
resident size. After one warm-up run of every command, each round runs all of
them in turn; ratios are taken within a round, so a machine that speeds up or
slows down between rounds moves both sides of a pair alike.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.stdout.reconfigure(line_buffering=True)


def need(*tools):
    for tool in tools:
        if not shutil.which(tool):
            sys.exit("%s is not installed" % tool)


# CPU seconds (user + system) of each command's timed runs, by name, from the last measure().
cpu = {}


def run(cmd, env, rss_file):
    """Wall seconds and peak resident KiB of one whole process (GNU time reports
    the peak: a child forked from this interpreter would count its pages too); its
    CPU seconds are kept in run.cpu."""
    start = time.perf_counter()
    rc = subprocess.call(["/usr/bin/time", "-f", "%U %S %M", "-o", rss_file] + cmd, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if rc != 0:
        sys.exit("failed (%d): %s" % (rc, " ".join(cmd[:6])))
    with open(rss_file) as f:
        user, system, rss = f.read().split()[-3:]
    run.cpu = float(user) + float(system)
    return wall, int(rss)


def measure(cmds, runs, rss_file):
    """cmds: [(name, argv, env or None[, output file])]. A command's output file is
    removed before each of its runs, untimed: every tool writes a new file, and none
    pays for freeing (or, on ext4, first flushing) the file it replaces.
    Returns {name: seconds list}, {name: KiB list}."""
    def fresh(entry):
        if len(entry) > 3 and entry[3] and os.path.exists(entry[3]):
            os.remove(entry[3])
        return entry[:3]

    for entry in cmds:
        _, cmd, env = fresh(entry)
        run(cmd, env, rss_file)
    cpu.clear()
    t = {entry[0]: [] for entry in cmds}
    m = {entry[0]: [] for entry in cmds}
    for _ in range(runs):
        for entry in cmds:
            name, cmd, env = fresh(entry)
            w, r = run(cmd, env, rss_file)
            cpu.setdefault(name, []).append(run.cpu)
            t[name].append(w)
            m[name].append(r)
    return t, m


def ratios(a, b):
    return [x / y for x, y in zip(a, b)]


def spread(values, fmt="%.3f"):
    """median [min-max]"""
    return (fmt + " [" + fmt + "-" + fmt + "]") % (statistics.median(values), min(values), max(values))
