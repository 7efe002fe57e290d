#!/usr/bin/env python3
"""Finds the sources whose file-local names clash in a unity build.

Checks every unity batch of a configured build tree (compile only, no code) and prints
the sources that fail inside a batch, the later file of each clash. With --write they are
added to cmake/UnitySkip.cmake; run again until none is left (a skipped file changes
its neighbours' batches).
Usage: scripts/unity-clashes.py [BUILD] [--jobs N] [--only TARGET] [--write]
"""
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def batch_members(unity_file):
    with open(unity_file) as f:
        return re.findall(r'#include "([^"]+)"', f.read())


def check(entry):
    cmd = entry["command"]
    cmd = re.sub(r"^(\S*env CCACHE_\S+ )?\S*ccache ", "", cmd)
    cmd = re.sub(r" -o \S+", "", cmd)
    cmd = re.sub(r" -MD -MT \S+ -MF \S+", "", cmd)
    cmd = cmd.replace(" -c ", " -fsyntax-only -c ")
    run = subprocess.run(cmd, shell=True, cwd=entry["directory"], capture_output=True, text=True)
    if run.returncode == 0:
        return entry["file"], set()
    members = set(batch_members(entry["file"]))
    culprits = set()
    chain = []
    for line in run.stderr.splitlines():
        m = re.match(r"(?:In file included from|\s+from) ([^:]+):\d+", line)
        if m:
            chain.append(m.group(1))
            continue
        m = re.match(r"([^:\s]+):\d+:\d+: (?:fatal )?error:", line)
        if m:
            found = [p for p in [m.group(1)] + chain[::-1] if os.path.abspath(os.path.join(entry["directory"], p)) in members]
            if found:
                culprits.add(os.path.abspath(os.path.join(entry["directory"], found[0])))
        if not line.startswith(" "):
            chain = [] if not line.startswith("In file included") else chain
    if not culprits:
        sys.stderr.write(run.stderr[:3000])
    return entry["file"], culprits


def main():
    args = sys.argv[1:]
    opts = {"--jobs", "--only"}
    build = next((a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] not in opts)), "build")
    only = args[args.index("--only") + 1] if "--only" in args else None
    jobs = int(args[args.index("--jobs") + 1]) if "--jobs" in args else 4
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if "/Unity/unity_" in e["file"]
                   and (only is None or f"/{only}.dir/" in e["file"])]
    found = set()
    with ThreadPoolExecutor(jobs) as pool:
        for unity, culprits in pool.map(check, entries):
            found |= culprits
    rel = sorted(os.path.relpath(p, ROOT) for p in found)
    for r in rel:
        print(r)
    if "--write" in args and rel:
        path = os.path.join(ROOT, "cmake", "UnitySkip.cmake")
        with open(path) as f:
            text = f.read()
        text = text.replace("\n)\n", "".join(f"\n  {r}" for r in rel) + "\n)\n")
        with open(path, "w") as f:
            f.write(text)
    return 1 if rel else 0


if __name__ == "__main__":
    sys.exit(main())
