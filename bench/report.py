#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""Turns the JSON output of the benchmark programs into one table of ratios.

Every benchmark runs several times (repetitions); each run's figure is taken on every sample
it took. A row's "what" says how the judged figure comes from the runs: the median of the
runs' figures, or the worst run. "ratio per run" shows, where measured and baseline come from
the same run, how far the runs' own ratios spread; it is for diagnosis and never judged."""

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


def counters(runs, name, counter):
    """The counter's value in every run (repetition) of the benchmark."""
    return [b[counter] for b in runs.get(name, []) if counter in b]


def median_counter(runs, name, counter):
    values = counters(runs, name, counter)
    return statistics.median(values) if values else None


def max_counter(runs, name, counter):
    values = counters(runs, name, counter)
    return max(values) if values else None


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
    med = "median of runs"
    # Both sides of a stall row are sent for the same time in each run.
    turns = "longest turn of 5 such jobs vs of 64 KiB jobs sent as long, " + med
    # figure, what the figure is, (name, counter) measured, (name, counter) baseline,
    # how both are taken, format, goal
    rows = [
        ("heap per device object, 64 devices vs 1", med,
         ("BM_FleetMemory/64", "bytes_per_device"), ("BM_FleetMemory/1", "bytes_per_device"),
         median_counter, kib, 1.1),
        ("reply latency p99, 64 devices, ours vs a bare Qt host",
         "p99 of all answers of a run, in turns with the host, " + med,
         ("BM_FleetLatency/64", "latency_p99_ns"), ("BM_FleetLatency/64", "bare_latency_p99_ns"),
         median_counter, us, 1.5),
        ("idle CPU per device per minute, 64 devices, ours vs a bare Qt host",
         "in turns with the host, " + med,
         ("BM_FleetIdleCpu/64", "cpu_ns_per_device_minute"),
         ("BM_FleetIdleCpu/64", "bare_cpu_ns_per_device_minute"), median_counter, ms, 1.5),
        ("longest event-loop turn, 64 MiB job vs 64 KiB job, TCP", turns,
         ("BM_FrozenWindow/usb:0", "longest_turn_large_ns"),
         ("BM_FrozenWindow/usb:0", "longest_turn_small_ns"), median_counter, ms, 2.0),
        ("longest event-loop turn, 64 MiB job vs 64 KiB job, pty (USB)", turns,
         ("BM_FrozenWindow/usb:1", "longest_turn_large_ns"),
         ("BM_FrozenWindow/usb:1", "longest_turn_small_ns"), median_counter, ms, 2.0),
        ("second device's reply p99 during a 64 MiB TCP job vs idle",
         "p99 of all answers from each start of a run, " + med,
         ("BM_FrozenWindow/usb:0", "busy_p99_ns"), ("BM_FrozenWindow/usb:0", "idle_p99_ns"),
         median_counter, us, 3.0),
        ("second device's reply p99 during a 64 MiB pty (USB) job vs idle",
         "p99 of all answers from each start of a run, " + med,
         ("BM_FrozenWindow/usb:1", "busy_p99_ns"), ("BM_FrozenWindow/usb:1", "idle_p99_ns"),
         median_counter, us, 3.0),
        # Cost against the wire and start-up.
        ("32 MiB job, host time vs the same bytes at 100 Mbit/s", med,
         ("BM_JobToSink", "job_ns"), ("BM_JobToSink", "wire_ns"), median_counter, ms, 0.03),
        ("start-up: model's instance() + initInstance() vs an empty plugin's instance(), "
         "both linked to the library", "median of 21 processes a run, " + med,
         ("BM_StartUp", "model_ns"), ("BM_StartUp", "empty_ns"), median_counter, ms, 4.0),
        # Guards against regressions.
        ("frame of a 32 MiB PLT job (set_cmd_bytes)", med,
         ("BM_PltFrame", "frame_ns"), ("BM_PltFrame", "baseline_ns"), median_counter, ms, 1.2),
        ("decode_buffer per frame, N=100000 vs N=1000", med,
         ("BM_DecodeBlock", "large_ns"), ("BM_DecodeBlock", "small_ns"), median_counter, ns, 1.3),
        ("frame cutting per frame vs memchr scan for ETX", med,
         ("BM_CutBlock/100000", "cut_ns"), ("BM_CutBlock/100000", "memchr_ns"),
         median_counter, ns, 6.0),
        ("dispatch, last-registered record, +1000 records", med,
         ("BM_Dispatch/last_record", "crowded_ns"), ("BM_Dispatch/last_record", "model_ns"),
         median_counter, ns, 1.25),
        ("dispatch, no matching record, +1000 records", med,
         ("BM_Dispatch/no_record", "crowded_ns"), ("BM_Dispatch/no_record", "model_ns"),
         median_counter, ns, 1.25),
        ("32 MiB job, startTask to last byte at sink vs raw socket", med,
         ("BM_JobToSink", "job_ns"), ("BM_JobToSink", "raw_ns"), median_counter, ms, 2.2),
        ("peak memory added by a 32 MiB job", "worst run",
         ("BM_JobPeakMemory", "peak_added_bytes"), ("BM_JobPeakMemory", "job_bytes"),
         max_counter, mib, 4.0),
        # The tools: a large job read and previewed as zelctl preview does it.
        ("PLT preview of a 15 MB job, processor time vs a budget of 3 s", "worst run",
         ("BM_PltPreview", "cpu_ns"), ("BM_PltPreview", "cpu_budget_ns"), max_counter, ms, 1.0),
        ("PLT preview of a 15 MB job, memory beyond a tiny job's preview vs the job", "worst run",
         ("BM_PltPreview", "peak_added_bytes"), ("BM_PltPreview", "job_bytes"),
         max_counter, mib, 4.0),
    ]

    table = [("figure", "what", "measured", "baseline", "ratio", "goal", "met", "ratio per run")]
    notes = []
    met = 0
    for figure, what, (name, counter), (base_name, base_counter), take, fmt, goal in rows:
        measured = take(runs, name, counter)
        baseline = take(runs, base_name, base_counter)
        if measured is None or baseline is None or baseline <= 0:
            reasons = ["{}: {}".format(n, errors.get(n, "did not run"))
                       for n in sorted({name, base_name}) if n not in runs]
            notes.append("{}: not measured ({})".format(figure, "; ".join(reasons) or "no value"))
            table.append((figure, what, "-", "-", "-", "<= {:g}".format(goal), "no", "-"))
            continue
        ratio = measured / baseline
        ok = ratio <= goal
        met += ok
        digits = 3 if goal < 1 else 2
        # For diagnosis only: how far the ratios of run i of each spread.
        per_run = [m / b for m, b in zip(counters(runs, name, counter),
                                         counters(runs, base_name, base_counter)) if b > 0]
        spread = "{:.{d}f}-{:.{d}f}".format(min(per_run), max(per_run), d=digits) \
            if per_run else "-"
        table.append((figure, what, fmt(measured), fmt(baseline),
                      "{:.{d}f}".format(ratio, d=digits), "<= {:g}".format(goal),
                      "yes" if ok else "no", spread))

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
