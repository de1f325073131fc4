#!/usr/bin/env python3
"""Figures of the real route-announcer against sva7-sim over a pseudo-terminal.

usage: line_bench.py --program PATH --sim PATH [--receive-bench PATH] [--routes N] [--seed N]

Reaction times come from the simulator's own transcript; the program's start
is stamped here on the same clock (CLOCK_MONOTONIC). Prints one table of
figures with their targets; never fails on a figure, only when a run breaks.
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import sva7_run  # noqa: E402
from sva7_run import NOTE, TO_BOARD, TO_HOST  # noqa: E402

ROUTE_LIMIT_S = 120
LINE_BYTES_PER_S = 38400 / 10  # 8N1: ten bits a byte


def whole_route(args, sim_args):
    with sva7_run.Session(args.program, args.sim, sim_args) as s:
        s.start()
        run = s.finish(ROUTE_LIMIT_S)
    if run is None or run.status != 0:
        raise RuntimeError(f"route with {sim_args} did not end well: {run}")
    return run


def end_of_playback_samples(entries):
    """The end-of-playback line sent -> the next PLAY received, sensor 1 being on."""
    samples, playing, ended_at, sensor1 = [], False, None, False
    for e in entries:
        if e.arrow == NOTE and e.text.startswith("playing "):
            playing = True
        elif e.arrow == TO_HOST and "sensor 1 on" in e.text:
            sensor1 = True
        elif e.arrow == TO_HOST and "sensor 1 off" in e.text:
            sensor1 = False
        elif e.arrow == TO_HOST and playing and e.text.endswith("OK"):
            playing, ended_at = False, (e.ms if sensor1 else None)
        elif e.arrow == TO_BOARD and e.text.startswith("PLAY ") and ended_at is not None:
            samples.append(e.ms - ended_at)
            ended_at = None
    return samples


def sensor_samples(entries):
    """Sensor 1 report sent -> the next PLAY received."""
    samples, pressed_at = [], None
    for e in entries:
        if e.arrow == TO_HOST and "sensor 1 on" in e.text:
            pressed_at = e.ms
        elif e.arrow == TO_BOARD and e.text.startswith("PLAY ") and pressed_at is not None:
            samples.append(e.ms - pressed_at)
            pressed_at = None
    return samples


def start_samples(args, count):
    samples = []
    for _ in range(count):
        with sva7_run.Session(args.program, args.sim, []) as s:
            s.start()
            if not s.wait_for(lambda es: any(e.text == "SENSORMODE 0" for e in es), 30):
                raise RuntimeError("no SENSORMODE 0 within 30 s")
            first = next(e for e in s.entries() if e.text == "SENSORMODE 0")
            samples.append(first.ms - s.run.start_ms)
            s.terminate()
            s.finish(30)
    return samples


def waiting_cpu(args, windows, window_s):
    """Share of one core the program uses per window while it waits for sensor 1."""
    with sva7_run.Session(args.program, args.sim, ["--ms-per-file", "100"]) as s:
        s.start()

        def waiting(entries):
            texts = [(e.arrow, e.text) for e in entries]
            return (TO_BOARD, "PLAY annai.mp3") in texts and texts[-1][0] == TO_HOST

        if not s.wait_for(waiting, 30):
            raise RuntimeError("the guidance did not end")
        time.sleep(0.5)
        shares = []
        for _ in range(windows):
            cpu0, wall0 = s.cpu_ns(), time.monotonic_ns()
            time.sleep(window_s)
            shares.append(100.0 * (s.cpu_ns() - cpu0) / (time.monotonic_ns() - wall0))
        s.terminate()
        s.finish(30)
    return shares


def receive_bench(path):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([path, f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True)
        return json.load(open(out.name))["benchmarks"]


def row(name, samples, unit, target, met):
    median, worst = statistics.median(samples), max(samples)
    return (name, str(len(samples)), f"{median:.1f} {unit}", f"{worst:.1f} {unit}", target,
            "yes" if met(median, worst) else "NO")


def print_table(header, rows):
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(len(header))]
    line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()  # noqa: E731
    print(line(header))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--receive-bench")
    parser.add_argument("--routes", type=int, default=10, help="routes per reaction figure")
    parser.add_argument("--seed", type=int, default=random.randrange(1, 1 << 31))
    args = parser.parse_args()
    print(f"line bench: {args.routes} routes per reaction figure, seed {args.seed}", flush=True)

    bench_rows = None
    if args.receive_bench:
        bench_rows = receive_bench(args.receive_bench)

    rss, eop, sensor = [], [], []
    for i in range(args.routes):
        run = whole_route(args, ["--auto", "--press-while-playing", "--ms-per-file", "150",
                                 "--auto-delay", "20", "--auto-jitter", "40",
                                 "--request-every", "0", "--seed", str(args.seed + i)])
        eop += end_of_playback_samples(run.entries)
        rss.append(run.max_rss_kib / 1024)
        run = whole_route(args, ["--auto", "--ms-per-file", "100", "--auto-delay", "20",
                                 "--auto-jitter", "60", "--request-every", "0",
                                 "--seed", str(args.seed + i)])
        sensor += sensor_samples(run.entries)
        rss.append(run.max_rss_kib / 1024)
    starts = start_samples(args, 20)
    cpu = waiting_cpu(args, 20, 0.5)

    print()
    print_table(("figure", "samples", "median", "worst", "target", "met"), [
        row("end of playback -> next PLAY (sensor 1 on)", eop, "ms",
            "median <= 20, worst <= 35 ms", lambda m, w: m <= 20 and w <= 35),
        row("sensor 1 report -> next PLAY", sensor, "ms", "worst <= 65 ms", lambda m, w: w <= 65),
        row("process start -> SENSORMODE 0 (offscreen)", starts, "ms", "median <= 300 ms",
            lambda m, w: m <= 300),
        row("CPU waiting for a sensor (0.5 s windows, 10 s)", cpu, "%", "<= 1% of a core",
            lambda m, w: statistics.mean(cpu) <= 1),
        row("peak RSS over a whole route", rss, "MiB", "<= 60 MB",
            lambda m, w: w * 1024 * 1024 <= 60e6),
    ])
    print(f"CPU over the whole 10 s: {statistics.mean(cpu):.2f}% of one core")

    if bench_rows:
        print()
        table = []
        for b in bench_rows:
            rate = b["bytes_per_second"]
            # The counter is an inverted rate: seconds per byte.
            table.append((b["name"], f"{rate / 2**20:.1f} MiB/s",
                          f"{b['ns_per_byte'] * 1e9:.2f} ns", f"{rate / LINE_BYTES_PER_S:,.0f}x"))
        print_table(("receive path (in process)", "bytes/s", "per byte",
                     f"vs the line's {LINE_BYTES_PER_S:.0f} B/s"), table)


if __name__ == "__main__":
    main()
