#!/usr/bin/env python3
"""Puts the sources that cannot join their own unity batch into batches of their own.

A file listed in cmake/UnitySkip.cmake clashes with a neighbour of its ordinary batch;
compiled alone it reads every system header once more. This script sorts those files,
target by target, into groups that compile together (syntax check only, no code): a
group that fails loses the later file of each clash to the next round, until every
group passes. Files that fit nowhere stay alone. The groups are written to
cmake/UnityGroups.cmake, which cmake/QorTargets.cmake reads.
Usage: scripts/unity-groups.py [BUILD] [--jobs N] [--size N] [--write]
BUILD is a configured tree (e.g. build-asan); run it again after adding files to the list.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
API = re.compile(r'^#include "(platform/[a-z/]+/)?[A-Za-z]+Api\.h"', re.M)
# A file that replaces the global operator new/delete stays alone: inlined into a
# neighbour's code the replacement meets calls it was not made for.
OPERATOR_NEW = re.compile(r"^\s*(void\s*\*\s*operator new|void operator delete)", re.M)


def skip_list():
    with open(os.path.join(ROOT, "cmake", "UnitySkip.cmake")) as f:
        return set(re.findall(r"^\s+((?:src|tests)/\S+\.cpp)\s*$", f.read(), re.M))


def check(job):
    """Syntax-checks one group; returns the members that fail inside it (empty if it passes)."""
    cmd, directory, members, scratch = job
    unity = os.path.join(scratch, "group.cxx")
    with open(unity, "w") as f:
        for m in members:
            f.write(f'#include "{m}"\n')
    cmd = re.sub(r"^(\S*env CCACHE_\S+ )?\S*ccache ", "", cmd)
    cmd = re.sub(r" -o \S+", "", cmd)
    cmd = re.sub(r" -MD -MT \S+ -MF \S+", "", cmd)
    cmd = re.sub(r" -c \S+$", f" -fsyntax-only -c {unity}", cmd)
    run = subprocess.run(cmd, shell=True, cwd=directory, capture_output=True, text=True)
    if run.returncode == 0:
        return set()
    culprits = set()
    chain = []
    for line in run.stderr.splitlines():
        m = re.match(r"(?:In file included from|\s+from) ([^:]+):\d+", line)
        if m:
            chain.append(m.group(1))
            continue
        m = re.match(r"([^:\s]+):\d+:\d+: (?:fatal )?error:", line)
        if m:
            for p in [m.group(1)] + chain[::-1]:
                p = os.path.abspath(os.path.join(directory, p))
                if p in members:
                    culprits.add(p)
                    break
        if not line.startswith(" ") and not line.startswith("In file included"):
            chain = []
    if not culprits:
        # An error outside the members (or unreadable): the last member goes.
        culprits.add(members[-1])
    return culprits


def group_target(pool, cmd, directory, size, jobs, scratch_root):
    """Rounds of groups: each round groups the files left over from the one before."""
    done = []
    while len(pool) > 1:
        groups = [pool[i:i + size] for i in range(0, len(pool), size)]
        left = []
        while groups:
            jobs_list = []
            for k, g in enumerate(groups):
                d = os.path.join(scratch_root, f"g{len(done)}_{k}_{len(left)}")
                os.makedirs(d, exist_ok=True)
                jobs_list.append((cmd, directory, g, d))
            with ThreadPoolExecutor(jobs) as ex:
                results = list(ex.map(check, jobs_list))
            retry = []
            for g, bad in zip(groups, results):
                if not bad:
                    if len(g) > 1:
                        done.append(g)
                    continue
                left += [m for m in g if m in bad]
                rest = [m for m in g if m not in bad]
                if len(rest) > 1:
                    retry.append(rest)
                else:
                    left += rest
            groups = retry
        if len(left) == len(pool):
            break
        pool = left
    return done


def main():
    args = sys.argv[1:]
    opts = {"--jobs", "--size"}
    build = next((a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or args[i - 1] not in opts)), "build")
    jobs = int(args[args.index("--jobs") + 1]) if "--jobs" in args else 4
    size = int(args[args.index("--size") + 1]) if "--size" in args else 16
    skipped = skip_list()
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    by_target = {}
    for e in entries:
        rel = os.path.relpath(e["file"], ROOT)
        if rel not in skipped:
            continue
        with open(e["file"]) as f:
            text = f.read()
            if API.search(text) or OPERATOR_NEW.search(text):
                continue
        m = re.search(r" -o CMakeFiles/([^/]+)\.dir/", e["command"])
        if not m or e["directory"] != os.path.abspath(build):
            continue  # not a unity target of the top folder (a fuzz entry point)
        by_target.setdefault(m.group(1), []).append(e)
    lines = []
    with tempfile.TemporaryDirectory() as scratch:
        for target in sorted(by_target):
            es = by_target[target]
            pool = [e["file"] for e in es]
            groups = group_target(pool, es[0]["command"], es[0]["directory"], size, jobs,
                                  os.path.join(scratch, target))
            n = sum(len(g) for g in groups)
            print(f"{target}: {len(pool)} files alone before, {len(groups)} groups of {n}, "
                  f"{len(pool) - n} alone after", file=sys.stderr)
            for k, g in enumerate(groups):
                for m in g:
                    lines.append(f"  {target}_{k}:{os.path.relpath(m, ROOT)}")
    text = ("# Groups of the files of cmake/UnitySkip.cmake that compile together (written by\n"
            "# scripts/unity-groups.py): each group is one translation unit of its target, a\n"
            "# listed file that is in no group is compiled alone. Entries are GROUP:FILE.\n"
            "set(QOR_UNITY_GROUPS\n" + "\n".join(lines) + "\n)\n")
    if "--write" in args:
        with open(os.path.join(ROOT, "cmake", "UnityGroups.cmake"), "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    sys.exit(main())
