#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""Turns the JSON output of the benchmark programs into one table of ratios."""

import json
import re
import statistics
import sys


def load(paths):
    runs = {}
    errors = {}
    for path in paths:
        try:
            with open(path, encoding="utf-8") as handle:
                data = json.load(handle)
        except (OSError, ValueError) as failure:
            errors[path] = "no output ({})".format(failure)
            continue
        for bench in data.get("benchmarks", []):
            # UseRealTime() and Iterations() add "/real_time" and "/iterations:N" to names.
            name = re.sub(r"/(real_time|iterations:\d+)", "", bench.get("run_name", bench["name"]))
            if bench.get("error_occurred"):
                errors[name] = bench.get("error_message", "failed")
                continue
            if bench.get("run_type", "iteration") != "iteration":
                continue
            runs.setdefault(name, []).append(bench)
    return runs, errors


def median_counter(runs, name, counter):
    if name not in runs:
        return None
    return statistics.median(b[counter] for b in runs[name])


def max_counter(runs, name, counter):
    if name not in runs:
        return None
    return max(b[counter] for b in runs[name])


def ms(value):
    return "{:.2f} ms".format(value / 1e6)


def ns(value):
    return "{:.1f} ns".format(value)


def mib(value):
    return "{:.1f} MiB".format(value / (1 << 20))


def kib(value):
    return "{:.1f} KiB".format(value / 1024)


def us(value):
    return "{:.0f} us".format(value / 1e3)


def main(paths):
    runs, errors = load(paths)
    # figure, measured, baseline, format, goal, names that must have run
    rows = [
        # Many devices in one host: N = 64 against N = 1.
        ("heap per device object, 64 devices vs 1",
         median_counter(runs, "BM_FleetMemory/64", "bytes_per_device"),
         median_counter(runs, "BM_FleetMemory/1", "bytes_per_device"), kib, 1.1,
         ["BM_FleetMemory/64", "BM_FleetMemory/1"]),
        ("reply latency p99, 64 devices vs 1, reads every 10 ms",
         median_counter(runs, "BM_FleetLatency/64", "latency_p99_ns"),
         median_counter(runs, "BM_FleetLatency/1", "latency_p99_ns"), us, 2.0,
         ["BM_FleetLatency/64", "BM_FleetLatency/1"]),
        ("idle CPU per device per minute, 64 devices vs 1",
         median_counter(runs, "BM_FleetIdleCpu/64", "cpu_ns_per_device_minute"),
         median_counter(runs, "BM_FleetIdleCpu/1", "cpu_ns_per_device_minute"), ms, 1.2,
         ["BM_FleetIdleCpu/64", "BM_FleetIdleCpu/1"]),
        # No frozen window while a 32 MiB job is sent.
        ("longest event-loop stall, 32 MiB job over TCP vs framing it",
         median_counter(runs, "BM_FrozenWindow/usb:0", "longest_gap_ns"),
         median_counter(runs, "BM_FrozenWindow/usb:0", "framing_ns"), ms, 1.5,
         ["BM_FrozenWindow/usb:0"]),
        ("longest event-loop stall, 32 MiB job over a pty (USB) vs framing it",
         median_counter(runs, "BM_FrozenWindow/usb:1", "longest_gap_ns"),
         median_counter(runs, "BM_FrozenWindow/usb:1", "framing_ns"), ms, 1.5,
         ["BM_FrozenWindow/usb:1"]),
        ("second device's reply p99 during a TCP job vs idle",
         median_counter(runs, "BM_FrozenWindow/usb:0", "busy_p99_ns"),
         median_counter(runs, "BM_FrozenWindow/usb:0", "idle_p99_ns"), us, 3.0,
         ["BM_FrozenWindow/usb:0"]),
        ("second device's reply p99 during a pty (USB) job vs idle",
         median_counter(runs, "BM_FrozenWindow/usb:1", "busy_p99_ns"),
         median_counter(runs, "BM_FrozenWindow/usb:1", "idle_p99_ns"), us, 3.0,
         ["BM_FrozenWindow/usb:1"]),
        # Cost against the wire and start-up.
        ("32 MiB job, host time vs the same bytes at 100 Mbit/s",
         median_counter(runs, "BM_JobToSink", "job_ns"),
         median_counter(runs, "BM_JobToSink", "wire_ns"), ms, 0.03, ["BM_JobToSink"]),
        ("start-up: instance() + initInstance() vs an empty plugin",
         median_counter(runs, "BM_StartUp", "model_ns"),
         median_counter(runs, "BM_StartUp", "empty_ns"), ms, 3.0, ["BM_StartUp"]),
        # Guards against regressions.
        ("frame of a 32 MiB PLT job (set_cmd_bytes)",
         median_counter(runs, "BM_PltFrame", "frame_ns"),
         median_counter(runs, "BM_PltFrame", "baseline_ns"), ms, 1.2, ["BM_PltFrame"]),
        ("decode_buffer per frame, N=100000 vs N=1000",
         median_counter(runs, "BM_DecodeBlock", "large_ns"),
         median_counter(runs, "BM_DecodeBlock", "small_ns"), ns, 1.3, ["BM_DecodeBlock"]),
        ("frame cutting per frame vs memchr scan for ETX",
         median_counter(runs, "BM_CutBlock/100000", "cut_ns"),
         median_counter(runs, "BM_CutBlock/100000", "memchr_ns"), ns, 6.0,
         ["BM_CutBlock/100000"]),
        ("dispatch, last-registered record, +1000 records",
         median_counter(runs, "BM_Dispatch/last_record", "crowded_ns"),
         median_counter(runs, "BM_Dispatch/last_record", "model_ns"), ns, 1.25,
         ["BM_Dispatch/last_record"]),
        ("dispatch, no matching record, +1000 records",
         median_counter(runs, "BM_Dispatch/no_record", "crowded_ns"),
         median_counter(runs, "BM_Dispatch/no_record", "model_ns"), ns, 1.25,
         ["BM_Dispatch/no_record"]),
        ("32 MiB job, startTask to last byte at sink vs raw socket",
         median_counter(runs, "BM_JobToSink", "job_ns"),
         median_counter(runs, "BM_JobToSink", "raw_ns"), ms, 2.2, ["BM_JobToSink"]),
        ("peak memory added by a 32 MiB job",
         max_counter(runs, "BM_JobPeakMemory", "peak_added_bytes"),
         max_counter(runs, "BM_JobPeakMemory", "job_bytes"), mib, 4.0,
         ["BM_JobPeakMemory"]),
    ]

    table = [("figure", "measured", "baseline", "ratio", "goal", "met")]
    notes = []
    met = 0
    for figure, measured, baseline, fmt, goal, names in rows:
        if measured is None or baseline is None or baseline <= 0:
            reasons = ["{}: {}".format(n, errors.get(n, "did not run")) for n in names
                       if n not in runs]
            notes.append("{}: not measured ({})".format(figure, "; ".join(reasons)))
            table.append((figure, "-", "-", "-", "<= {:g}".format(goal), "no"))
            continue
        ratio = measured / baseline
        ok = ratio <= goal
        met += ok
        table.append((figure, fmt(measured), fmt(baseline),
                      "{:.3f}".format(ratio) if goal < 1 else "{:.2f}".format(ratio),
                      "<= {:g}".format(goal), "yes" if ok else "no"))

    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    for index, row in enumerate(table):
        print("| " + " | ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)) + " |")
        if index == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for note in notes:
        print(note)
    print("goals met: {} of {}".format(met, len(rows)))
    return 0 if met == len(rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
