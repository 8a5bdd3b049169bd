#!/usr/bin/env python3
"""Plants small faults in the source one at a time and checks that the tests kill each.

Each fault is one edit of one file: a text that must occur exactly once, and what it
becomes. For each, the edit is applied, the optimised build in build/faults is brought up
to date, and the tests run until the first failure; then the file is restored. The run
fails when a fault survives (every test still passes), when a fault no longer applies
(its text is gone or ambiguous: the list must follow the code), or when the tree does not
build and pass before any fault is planted.

    tools/plant_faults.py [--jobs N] [--only SUBSTRING] [--list]
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "faults")

# (file, text, replacement, what the fault is)
FAULTS = [
]


def run(cmd, quiet=True):
    out = subprocess.DEVNULL if quiet else None
    return subprocess.run(cmd, cwd=ROOT, stdout=out, stderr=out).returncode


def configure():
    return run(["cmake", "-S", ".", "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                "-DQUILLO_BENCHMARKS=OFF", "-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF"])


def build(jobs):
    return run(["cmake", "--build", BUILD, "-j", str(jobs)])


def tests_pass(jobs):
    return run(["ctest", "--test-dir", BUILD, "-j", str(jobs), "--stop-on-failure",
                "--timeout", "300"]) == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=max(1, min(os.cpu_count() or 1, 8)))
    parser.add_argument("--only", default="", help="only the faults whose text holds this")
    parser.add_argument("--list", action="store_true", help="list the faults and stop")
    args = parser.parse_args()

    faults = [f for f in FAULTS if args.only in f[3] or args.only in f[0]]
    if args.list:
        for path, _, _, what in faults:
            print(f"{path}: {what}")
        return 0

    # Every edit must apply to the code as it is, before anything is built.
    stale = []
    for path, text, _, what in faults:
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            count = f.read().count(text)
        if count != 1:
            stale.append(f"{path}: {what}: its text occurs {count} times")
    if stale:
        print("faults that no longer apply:\n  " + "\n  ".join(stale))
        return 1

    if configure() != 0 or build(args.jobs) != 0:
        print("the tree does not build before any fault is planted")
        return 1
    if not tests_pass(args.jobs):
        print("the tests fail before any fault is planted")
        return 1

    survivors = []
    for number, (path, text, replacement, what) in enumerate(faults, 1):
        full = os.path.join(ROOT, path)
        with open(full, encoding="utf-8") as f:
            original = f.read()
        started = time.monotonic()
        try:
            with open(full, "w", encoding="utf-8") as f:
                f.write(original.replace(text, replacement, 1))
            if build(args.jobs) != 0:
                verdict = "killed (does not build)"
            elif tests_pass(args.jobs):
                verdict = "SURVIVED"
                survivors.append(f"{path}: {what}")
            else:
                verdict = "killed"
        finally:
            with open(full, "w", encoding="utf-8") as f:
                f.write(original)
            # The restored file is older than what was just built from the fault.
            os.utime(full, None)
        print(f"[{number}/{len(faults)}] {verdict:24} {path}: {what} "
              f"({time.monotonic() - started:.0f} s)", flush=True)

    # Leave the build as the tree is.
    build(args.jobs)
    if survivors:
        print("planted faults that no test noticed:\n  " + "\n  ".join(survivors))
        return 1
    print(f"{len(faults)} passed, 0 failed: every planted fault was killed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
