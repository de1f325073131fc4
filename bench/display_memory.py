#!/usr/bin/env python3
"""The passenger display's peak memory beside its floor, at each size, offscreen and under Xvfb.

usage: display_memory.py --build DIR [--runs N] [--seed N]

For each screen (Qt's offscreen platform, then an Xvfb of its own when there is
one) and each size (an 800x450 window on a 1920x1080 screen, full screen at
1920x1080 and at 3840x2160), the peak resident memory (VmHWM) of whole routes of
route-announcer with the passenger display, and of floor_display_picture, a bare
Qt window that paints a picture like the display's directly in paintEvent at
the same size. Prints program, floor and their ratio (medians of N runs each,
taken in turns), and the program's peak without the display on the same screen.
Figures only, never a verdict.
"""
import argparse
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sva7_run  # noqa: E402
from bench import vm_hwm_kib  # noqa: E402

ROUTE_ARGS = ["--auto", "--auto-hold", "command", "--ms-per-file", "70", "--auto-delay", "20",
              "--auto-jitter", "60", "--request-every", "0"]
SIZES = [("window", 1920, 1080), ("full screen", 1920, 1080), ("full screen", 3840, 2160)]
LIMIT_S = 120


def program_peak(build, env, full, seed, display=True):
    args = ([] if not display else ["--passenger-display=1"] if full else ["--passenger-display"])
    peak = 0
    with sva7_run.Session(f"{build}/app/route-announcer", f"{build}/tools/sva7-sim",
                          ROUTE_ARGS + ["--seed", str(seed)], env=env, program_args=args) as s:
        s.start()
        deadline = time.monotonic() + LIMIT_S
        while s.alive() and time.monotonic() < deadline:
            peak = max(peak, vm_hwm_kib(s.pid))
            time.sleep(0.02)
        run = s.finish(10)
    if run is None or run.status != 0:
        raise RuntimeError(f"the route did not end well: {run}")
    return peak / 1024


def floor_peak(build, env, full):
    proc = subprocess.Popen([f"{build}/bench/floor_display_picture"] + (["--full-screen"] if full
                                                                        else []),
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    peak = 0
    while proc.poll() is None:
        peak = max(peak, vm_hwm_kib(proc.pid))
        time.sleep(0.02)
    return peak / 1024


class Xvfb:
    def __init__(self, width, height):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                      "-screen", "0", f"{width}x{height}x24"],
                                     pass_fds=[write_end], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 30)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise RuntimeError("Xvfb gave no display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def measure(build, env, full, runs, seed):
    program, plain, floor = [], [], []
    for i in range(runs):
        order = ("program", "plain", "floor") if i % 2 == 0 else ("floor", "plain", "program")
        for who in order:
            if who == "program":
                program.append(program_peak(build, env, full, seed + i))
            elif who == "plain":
                plain.append(program_peak(build, env, full, seed + i, display=False))
            else:
                floor.append(floor_peak(build, env, full))
    return statistics.median(program), statistics.median(plain), statistics.median(floor)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    print(f"{'screen':10} {'size':24} {'program MiB':>12} {'floor MiB':>10} {'ratio':>6}"
          f" {'without the display MiB':>24}")
    for kind, width, height in SIZES:
        full = kind == "full screen"
        label = f"{kind} {width}x{height}" if full else "window 800x450"
        with tempfile.NamedTemporaryFile("w", suffix=".json") as config:
            json.dump({"screens": [{"name": "bench", "x": 0, "y": 0, "width": width,
                                    "height": height, "logicalDpi": 96, "logicalBaseDpi": 96,
                                    "dpr": 1}]}, config)
            config.flush()
            env = dict(base, QT_QPA_PLATFORM=f"offscreen:configfile={config.name}")
            p, n, f = measure(args.build, env, full, args.runs, args.seed)
            print(f"{'offscreen':10} {label:24} {p:12.1f} {f:10.1f} {p / f:6.2f} {n:24.1f}",
                  flush=True)
        if shutil.which("Xvfb"):
            xvfb = Xvfb(width, height)
            try:
                env = dict(base, QT_QPA_PLATFORM="xcb", DISPLAY=xvfb.display)
                p, n, f = measure(args.build, env, full, args.runs, args.seed)
            finally:
                xvfb.stop()
            print(f"{'Xvfb':10} {label:24} {p:12.1f} {f:10.1f} {p / f:6.2f} {n:24.1f}", flush=True)


if __name__ == "__main__":
    main()
