#!/usr/bin/env python3
"""Writes the program's link order: the functions a command-line mixdown runs, so
that the linker places them side by side.

A good part of a short run's time goes to first touches of the program's pages (each a
fault, on some virtual machines tens of microseconds); laid out as the compiler
leaves them, a mixdown's start-up touches nearly every 64 KB stretch of the code.

Usage: tools/linkorder/collect.py BUILD_DIR [ORDER_FILE]
Needs valgrind and sox. Bounces of 8 and 32 generated tracks run under callgrind,
before and after a play has left the sources' peak files beside them; the
program's functions that ran are written one a line, sorted (the linker keeps
them together in that order; sorted, a new collection changes only the lines of
functions that came or went).
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from mixdown_peers import RATE, edit_list  # noqa: E402 (the benchmark's edit list)

SECONDS = 3


def bounce(tool, program, tmp, tracks, threads, extra):
    """A bounce of the generated tracks under valgrind."""
    out = "%s/out.wav" % tmp
    if os.path.exists(out):
        os.unlink(out)
    env = dict(os.environ, TMPDIR=tmp, QOR8_BOUNCE_THREADS=str(threads))
    cmd = ["valgrind", "--tool=" + tool] + extra + [program, "--display=headless", "--bounce=" + out,
                                                    "--bounce-format=24", "%s/mix%d.edl" % (tmp, tracks)]
    subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def functions_run(path, program):
    """The program's own functions in a callgrind output."""
    names, objects, found = {}, {}, set()
    current = None
    for line in open(path):
        m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            kind, i, name = m.groups()
            if name:
                objects[i] = name
            if kind == "ob":
                current = objects.get(i)
            continue
        m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            kind, i, name = m.groups()
            if name:
                names[i] = name
            # A recursion's deeper levels carry a mark after the name; addresses and
            # callgrind's own entries name no symbol.
            if kind == "fn" and current == program and not names[i].startswith(("0x", "(")):
                found.add(names[i].split("'")[0])
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(os.path.join(sys.argv[1], "Qor8_E"))
    order = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "src", "app",
                                                                "main", "Qor8_E.order")
    with tempfile.TemporaryDirectory() as tmp:
        sources = []
        for k in range(1, 33):
            src = "%s/t%d.wav" % (tmp, k)
            subprocess.run(["sox", "-n", "-r", str(RATE), "-b", "16", "-c", "2", src, "synth", str(SECONDS),
                            "sine", str(200 + 37 * k), "sine", str(300 + 41 * k), "gain", "-3"], check=True)
            sources.append(src)
        for n in (8, 32):
            edit_list("%s/mix%d.edl" % (tmp, n), sources[:n], SECONDS)
        functions = set()

        def collect(tracks, threads, name):
            out = "%s/callgrind.%s" % (tmp, name)
            bounce("callgrind", program, tmp, tracks, threads, ["--demangle=no", "--callgrind-out-file=" + out])
            functions.update(functions_run(out, program))

        collect(8, 4, "fresh")
        # A play of the project leaves the sources' peak files beside them, which
        # later bounces read.
        subprocess.run([program, "--display=headless", "%s/mix32.edl" % tmp], stdout=subprocess.DEVNULL,
                       env=dict(os.environ, TMPDIR=tmp, QOR_AUDIO="file:%s/played.wav" % tmp), check=True)
        collect(8, 4, "8")
        collect(32, 6, "32")
    with open(order, "w") as f:
        f.write("\n".join(sorted(functions)) + "\n")
    print("%s: %d functions" % (order, len(functions)))


if __name__ == "__main__":
    main()
