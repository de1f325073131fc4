#!/usr/bin/env python3
"""route-announcer measured beside floors built for the purpose, in the same run.

usage: bench.py --build DIR [--routes N] [--starts N] [--idle-windows N]
                [--repetitions N] [--seed N]

Every figure is printed for the program, for its floor and as their ratio
(median, p90 and worst of the samples). Program and floor samples are taken
interleaved, or at the same moments, so that a load on the machine falls on
both alike; absolute times differ from machine to machine and from run to run,
the ratios much less. Prints figures only, never a verdict; fails only when a
run breaks.

Floors (bench/floors/):
  design   the program's waits (pump, sleep 10 ms, test; the 50 ms timer
           inside the pump, after the line) with a pump that is one read() and
           nothing else, run over the same routes (same arguments and seeds)
           against the same simulator
  qt_loop  a bare Qt Widgets program: a window with two labels, a 50 ms timer
           and a pseudo-terminal open through QSerialPort, pumped and put to
           sleep 10 ms in a loop
  c_loop   poll() on an open pseudo-terminal and a 10 ms sleep, in a loop
  hello    a hello-world window; the time to its label's first paint
  split    the least work the receive path needs on the same chunks: sensor
           bytes out, text appended a run at a time within the link's line
           bound, one line cut out
"""
import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import sva7_run  # noqa: E402
from sva7_run import NOTE, TO_BOARD, TO_HOST  # noqa: E402

ROUTE_LIMIT_S = 120


def percentile(sorted_samples, share):
    """Nearest-rank percentile of sorted samples."""
    rank = max(1, -(-len(sorted_samples) * share // 100))
    return sorted_samples[int(rank) - 1]


def summary(samples):
    s = sorted(samples)
    n = len(s)
    median = s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2
    return median, percentile(s, 90), s[-1]


# --- reading processes -------------------------------------------------------------------------

def cpu_ns(pid):
    """CPU time all threads of pid have used so far, from the scheduler's own clock."""
    total = 0
    task_dir = f"/proc/{pid}/task"
    for task in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def vm_hwm_kib(pid):
    """Peak resident memory of pid so far (VmHWM), 0 once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


class Floor:
    """A floor program that runs until it is stopped."""

    def __init__(self, path, env):
        self.proc = subprocess.Popen([path], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    @property
    def pid(self):
        return self.proc.pid


# --- transcript figures ------------------------------------------------------------------------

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


# --- measurements ------------------------------------------------------------------------------

def whole_route(program, sim, sim_args, qt_floor=None, env=None):
    """Runs one route; with qt_floor, a Qt floor runs beside it and both peaks are read."""
    peaks = (0, 0)
    with sva7_run.Session(program, sim, sim_args, env) as s:
        s.start()
        floor = Floor(qt_floor, s.env) if qt_floor else None
        try:
            deadline = time.monotonic() + ROUTE_LIMIT_S
            while s.alive() and time.monotonic() < deadline:
                if floor:
                    peaks = (max(peaks[0], vm_hwm_kib(s.pid)), vm_hwm_kib(floor.pid))
                time.sleep(0.05)
        finally:
            if floor:
                floor.__exit__()
        run = s.finish(10)
    if run is None or run.status != 0:
        raise RuntimeError(f"{program} with {sim_args} did not end well: {run}")
    return run, peaks


def reactions(args, tools, seed):
    """Routes of the program and of the design floor on the same seeds, taken in turns."""
    eop = {"program": [], "floor": []}
    sensor = {"program": [], "floor": []}
    rss = {"program": [], "floor": []}
    # The press comes while the file plays and is sampled before it ends: the end
    # of playback is what the program reacts to. The end comes a fixed time after
    # the PLAY, which went out right after a pump, so with one file length the
    # end would meet every pass at the same point; a length of its own for each
    # route spreads the ends over the pass.
    def eop_args(i):
        return ["--auto", "--press-while-playing", "--ms-per-file", str(150 + (seed + 3 * i) % 10),
                "--auto-delay", "20", "--auto-jitter", "40", "--request-every", "0"]
    # Short files, but longer than a timer period: the release that comes with
    # each command is sampled before playback ends, so every stop waits for its
    # own press.
    sensor_args = ["--auto", "--ms-per-file", "70", "--auto-delay", "20", "--auto-jitter", "60",
                   "--request-every", "0"]
    plan = [(eop_args(i), eop, i) for i in range(args.routes)]
    plan += [(sensor_args, sensor, i) for i in range(2 * args.routes)]
    for n, (sim_args, samples, i) in enumerate(plan):
        take = end_of_playback_samples if samples is eop else sensor_samples
        # Alternate which goes first, so that neither always follows the other.
        for who in (["program", "floor"] if n % 2 == 0 else ["floor", "program"]):
            route_args = sim_args + ["--seed", str(seed + i)]
            if who == "program":
                run, peaks = whole_route(tools["program"], tools["sim"], route_args,
                                         tools["qt_loop"])
                rss["program"].append(peaks[0] / 1024)
                rss["floor"].append(peaks[1] / 1024)
            else:
                run, _ = whole_route(tools["design"], tools["sim"], route_args)
            samples[who] += take(run.entries)
        print(f"  route {n + 1}/{len(plan)}", file=sys.stderr, flush=True)
    return eop, sensor, rss


def program_start_ms(tools):
    with sva7_run.Session(tools["program"], tools["sim"], []) as s:
        s.start()
        if not s.wait_for(lambda es: any(e.text == "SENSORMODE 0" for e in es), 30):
            raise RuntimeError("no SENSORMODE 0 within 30 s")
        first = next(e for e in s.entries() if e.text == "SENSORMODE 0")
        s.terminate()
        s.finish(30)
        return first.ms - s.run.start_ms


def hello_first_paint_ms(tools, env):
    start_ms = sva7_run.monotonic_ms()
    out = subprocess.run([tools["hello"]], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=30, check=True)
    return int(out.stdout.split()[0]) / 1e6 - start_ms


def starts(args, tools, env):
    samples = {"program": [], "floor": []}
    for i in range(args.starts):
        order = ["program", "floor"] if i % 2 == 0 else ["floor", "program"]
        for who in order:
            if who == "program":
                samples[who].append(program_start_ms(tools))
            else:
                samples[who].append(hello_first_paint_ms(tools, env))
    return samples


def idle(args, tools, env):
    """CPU shares of the program waiting for sensor 1 and of both loop floors, read together."""
    shares = {"program": [], "qt_loop": [], "c_loop": []}
    with sva7_run.Session(tools["program"], tools["sim"], ["--ms-per-file", "100"]) as s, \
            Floor(tools["qt_loop"], env) as qt_loop, Floor(tools["c_loop"], env) as c_loop:
        s.start()

        def waiting(entries):
            texts = [(e.arrow, e.text) for e in entries]
            return (TO_BOARD, "PLAY annai.mp3") in texts and texts[-1][0] == TO_HOST

        if not s.wait_for(waiting, 30):
            raise RuntimeError("the guidance did not end")
        time.sleep(0.5)
        pids = {"program": s.pid, "qt_loop": qt_loop.pid, "c_loop": c_loop.pid}
        for _ in range(args.idle_windows):
            before = {who: cpu_ns(pid) for who, pid in pids.items()}
            wall0 = time.monotonic_ns()
            time.sleep(args.window_s)
            after = {who: cpu_ns(pid) for who, pid in pids.items()}
            wall = time.monotonic_ns() - wall0
            for who in pids:
                shares[who].append(100.0 * (after[who] - before[who]) / wall)
        hwm = (vm_hwm_kib(s.pid) / 1024, vm_hwm_kib(qt_loop.pid) / 1024)
        s.terminate()
        s.finish(30)
    return shares, hwm


def receive(args, tools):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [tools["receive"], f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                   f"--benchmark_repetitions={args.repetitions}",
                   "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.05"]
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise RuntimeError("receive_path_bench failed: " + done.stderr)
        runs = json.load(open(out.name))["benchmarks"]
    per_byte = {}
    for r in runs:
        if r.get("run_type", "iteration") == "iteration":
            per_byte.setdefault(r["run_name"], []).append(r["ns_per_byte"] * 1e9)
    return per_byte


# --- report ------------------------------------------------------------------------------------

def fmt(value, unit):
    return f"{value:.2f}" if unit == "ns/B" else f"{value:.1f}"


def figure_row(name, unit, program, floor):
    p, f = summary(program), summary(floor)
    ratio = [a / b if b else float("inf") for a, b in zip(p, f)]
    return (name, unit, f"{len(program)}/{len(floor)}",
            " / ".join(fmt(v, unit) for v in p), " / ".join(fmt(v, unit) for v in f),
            " / ".join(f"{r:.2f}" for r in ratio))


def print_table(header, rows):
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(len(header))]
    line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()  # noqa: E731
    print(line(header))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))


def size_name(n):
    return f"{n >> 20} MiB" if n >= 1 << 20 else f"{n >> 10} KiB"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="build folder with the program and floors")
    parser.add_argument("--routes", type=int, default=6,
                        help="end-of-playback routes for each side; twice as many sensor routes")
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--idle-windows", type=int, default=20)
    parser.add_argument("--window-s", type=float, default=0.5)
    parser.add_argument("--repetitions", type=int, default=10, help="of each receive benchmark")
    parser.add_argument("--seed", type=int, default=random.randrange(1, 1 << 31))
    args = parser.parse_args()
    b = args.build
    tools = {"program": f"{b}/app/route-announcer", "sim": f"{b}/tools/sva7-sim",
             "design": f"{b}/bench/floor_design", "qt_loop": f"{b}/bench/floor_qt_loop",
             "c_loop": f"{b}/bench/floor_c_loop", "hello": f"{b}/bench/floor_hello_paint",
             "receive": f"{b}/bench/receive_path_bench"}
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    print(f"bench: program and floors in turns, seed {args.seed};"
          f" load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores", flush=True)

    print("receive path ...", file=sys.stderr, flush=True)
    per_byte = receive(args, tools)
    print("idle ...", file=sys.stderr, flush=True)
    shares, idle_hwm = idle(args, tools, env)
    print("start-up ...", file=sys.stderr, flush=True)
    start = starts(args, tools, env)
    print("reactions ...", file=sys.stderr, flush=True)
    eop, sensor, rss = reactions(args, tools, args.seed)

    rows = [
        figure_row("end of playback -> next PLAY (sensor 1 on) / design", "ms",
                   eop["program"], eop["floor"]),
        figure_row("sensor 1 report -> next PLAY / design", "ms",
                   sensor["program"], sensor["floor"]),
        figure_row("process start -> SENSORMODE 0 / hello first paint", "ms",
                   start["program"], start["floor"]),
        figure_row("CPU waiting for a sensor / qt_loop", "%", shares["program"], shares["qt_loop"]),
        figure_row("CPU waiting for a sensor / c_loop", "%", shares["program"], shares["c_loop"]),
        figure_row("CPU qt_loop / c_loop", "%", shares["qt_loop"], shares["c_loop"]),
        figure_row("peak RSS over a route / qt_loop beside it", "MiB", rss["program"], rss["floor"]),
    ]
    links = sorted((n.split("/")[1], int(n.split("/")[2])) for n in per_byte if n.startswith("link/"))
    for kind, size in links:
        name = f"link/{kind}/{size}"
        rows.append(figure_row(f"receive {kind} {size_name(size)} / split", "ns/B",
                               per_byte[name], per_byte["floor/" + name[len("link/"):]]))
    print()
    print_table(("figure / floor", "unit", "samples", "program med / p90 / worst",
                 "floor med / p90 / worst", "ratio med / p90 / worst"), rows)
    total = [sum(shares[w]) / len(shares[w]) for w in ("program", "qt_loop", "c_loop")]
    print(f"\nCPU over all windows: program {total[0]:.2f}%, qt_loop {total[1]:.2f}%,"
          f" c_loop {total[2]:.2f}% of one core (ratio {total[0] / total[1]:.2f} to qt_loop)")
    print(f"VmHWM while waiting: program {idle_hwm[0]:.1f} MiB, qt_loop {idle_hwm[1]:.1f} MiB"
          f" (ratio {idle_hwm[0] / idle_hwm[1]:.2f})")
    print()
    print(__doc__[__doc__.index("Floors"):].rstrip())


if __name__ == "__main__":
    main()
