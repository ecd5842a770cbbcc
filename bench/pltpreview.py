#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""Time and memory of `zelctl preview` on a large PLT job, against the same command on a tiny
job (the process's baseline: start-up, Qt, the picture itself).

Goal: a 15 MB job previews in at most 3 s, with at most 4 times its size in resident memory
beyond the baseline. The time judged is the processor time zelctl took (user and system): the
wall time is shown too, but on a machine shared with builds it mostly measures the wait for a
processor. Every run counts: one miss fails the verdict. `--inject stall|memory`
runs the same judgement with a fault put in front of zelctl (3.5 s of processor time, 200 MB
touched) and
must report a miss; `--self-check` runs both injections and exits 0 only when both missed.

    bench/pltpreview.py [--zelctl build/bin/zelctl] [--megabytes 15] [--runs 5]
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

GOAL_SECONDS = 3.0
GOAL_MEMORY_RATIO = 4.0


def job(megabytes):
    """A job as exports write them: long polylines, with a circle, an arc, a rectangle and a
    label every so often, scaled with IP/SC."""
    parts = ["IN;IP0,0,20000,20000;SC0,10000,0,10000;SP1;SI0.2,0.3;"]
    size = len(parts[0])
    target = int(megabytes * 1000 * 1000)
    i = 0
    while size < target:
        x0 = (i * 37) % 9000
        y0 = (i * 53) % 9000
        points = ",".join(
            "%d,%d" % (x0 + k * 13, y0 + int(400 * math.sin((i + k) / 7.0))) for k in range(60))
        piece = "PU%d,%d;PD%s;" % (x0, y0, points)
        if i % 50 == 0:
            piece += "CI120;AA%d,%d,90;EA%d,%d;LBpart %d\x03" % (x0, y0 + 200, x0 + 300, y0 + 200, i)
        parts.append(piece)
        size += len(piece)
        i += 1
    return "".join(parts).encode("ascii")


def run(command):
    """Wall time and processor time in seconds and peak resident memory in bytes of one run."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    if process.returncode != 0:
        sys.exit("pltpreview: %s failed (%d): %s" % (" ".join(command), process.returncode, errors))
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def injected(kind, command):
    if kind == "stall":
        # Busy, not asleep: the time judged is processor time.
        return [sys.executable, "-c",
                "import os, sys, time\nend = time.process_time() + 3.5\n"
                "while time.process_time() < end: pass\nos.execvp(sys.argv[1], sys.argv[1:])"] + command
    if kind == "memory":
        return [sys.executable, "-c",
                "import os, sys; b = bytearray(200 << 20); b[::4096] = b'x' * len(b[::4096]); "
                "os.execvp(sys.argv[1], sys.argv[1:])"] + command
    return command


def measure(zelctl, megabytes, runs, inject):
    with tempfile.TemporaryDirectory() as folder:
        big = os.path.join(folder, "big.plt")
        tiny = os.path.join(folder, "tiny.plt")
        picture = os.path.join(folder, "preview.png")
        with open(big, "wb") as f:
            f.write(job(megabytes))
        with open(tiny, "wb") as f:
            f.write(job(0.001))
        bytes_ = os.path.getsize(big)
        misses = 0
        print("job: %.1f MB; goal: <= %.1f s, <= %.0f x the job beyond the baseline"
              % (bytes_ / 1e6, GOAL_SECONDS, GOAL_MEMORY_RATIO))
        for n in range(runs):
            _, _, base = run([zelctl, "preview", tiny, "-o", picture])
            wall, seconds, peak = run(injected(inject, [zelctl, "preview", big, "-o", picture]))
            ratio = (peak - base) / bytes_
            miss = seconds > GOAL_SECONDS or ratio > GOAL_MEMORY_RATIO
            misses += miss
            print("run %d: %.2f s on a processor (%.2f s wall), %.1f MB beyond a baseline of "
                  "%.1f MB = %.2f x the job%s"
                  % (n + 1, seconds, wall, (peak - base) / 1e6, base / 1e6, ratio,
                     "  MISS" if miss else ""))
        print("verdict: %s (%d of %d runs missed)" % ("miss" if misses else "met", misses, runs))
        return misses == 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zelctl", default=os.path.join(here, "..", "build", "bin", "zelctl"))
    parser.add_argument("--megabytes", type=float, default=15)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--inject", choices=["stall", "memory"])
    parser.add_argument("--self-check", action="store_true")
    options = parser.parse_args()
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    if options.self_check:
        missed = [not measure(options.zelctl, options.megabytes, 1, kind)
                  for kind in ("stall", "memory")]
        print("self-check: %s" % ("both injected faults reported" if all(missed)
                                  else "an injected fault went unseen"))
        return 0 if all(missed) else 1
    return 0 if measure(options.zelctl, options.megabytes, options.runs, options.inject) else 1


if __name__ == "__main__":
    sys.exit(main())
