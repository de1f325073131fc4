#!/usr/bin/env python3
"""The passenger display end to end: route-announcer --passenger-display
against sva7-sim under an Xvfb of its own, the passenger pressing the
simulator's keys 1 and 2 through its terminal, so the route waits at each
stop for as long as the test needs.

usage: display.py --program PATH --sim PATH [--screenshots DIR] [--any-pid]

The route: sensor 2 after stop 3, sensor 1 after every other stop. While the
program waits at stop 5, the display must be a window of the program's own,
titled with stop 5, beside Form1; the trace must hold what the display showed
at every step, in order with the commands. With --screenshots, PNG files of
the display at three moments (the guidance, stop 5 announcing, the stop
request) are written to DIR, with import from ImageMagick; playbacks are then
long enough to take them.

--any-pid takes a window by its name alone, for a program started through a
wrapper whose windows belong to another process (the Windows one under Wine).

Exits 0 when all holds, 77 (skip) without Xvfb or xdotool, 1 otherwise.
"""
import argparse
import difflib
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sva7_run  # noqa: E402

SKIP = 77
STEP_LIMIT_S = 60  # against hangs only; nothing is measured
WAITING = "センサー1を待っています"
# The route's stops, as the build's table of its plays counts them.
STOPS = sva7_run.stop_count()


def fail(why, work):
    print(f"FAIL (passenger display): {why}")
    for name in ("trace", "transcript", "program.out", "sim.out", "xvfb.log"):
        path = os.path.join(work, name)
        if os.path.exists(path):
            print(f"--- {name}")
            with open(path, encoding="utf-8", errors="replace") as f:
                print(f.read()[-6000:])
    sys.exit(1)


class Run:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.trace = os.path.join(work, "trace")
        self.xvfb = self.sim_pid = self.sim_fd = self.program = None

    def start_display(self):
        read_end, write_end = os.pipe()
        with open(os.path.join(self.work, "xvfb.log"), "w") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", "1280x800x24"],
                pass_fds=[write_end], stdout=log, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], STEP_LIMIT_S)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                fail("Xvfb gave no display", self.work)
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=self.work, ROUTE_ANNOUNCER_TRACE=self.trace)
        self.env.pop("WAYLAND_DISPLAY", None)
        deadline = time.monotonic() + STEP_LIMIT_S
        while subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                fail(f"the display {self.display} does not answer", self.work)
            time.sleep(0.05)

    def start_sim(self, ms_per_file):
        # The keys are read only from a terminal whose foreground the simulator is.
        link = os.path.join(self.work, "COM3")
        argv = [self.args.sim, "--ms-per-file", str(ms_per_file), "--hold", "100",
                "--link", link, "--transcript", os.path.join(self.work, "transcript")]
        self.sim_pid, self.sim_fd = pty.fork()
        if self.sim_pid == 0:
            os.execv(argv[0], argv)
        out = open(os.path.join(self.work, "sim.out"), "wb")
        started = threading.Event()

        def drain():
            seen = b""
            while True:
                try:
                    chunk = os.read(self.sim_fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                out.write(chunk)
                out.flush()
                seen += chunk
                if b"keys:" in seen:
                    started.set()
            started.set()

        threading.Thread(target=drain, daemon=True).start()
        if not started.wait(STEP_LIMIT_S) or not os.path.exists(link):
            fail("sva7-sim did not start with its keys", self.work)
        self.link = link

    def start_program(self):
        with open(os.path.join(self.work, "program.out"), "w") as out:
            self.program = subprocess.Popen(
                [self.args.program, "--passenger-display"],
                env=dict(self.env, COM3_DEVICE=self.link), stdin=subprocess.DEVNULL,
                stdout=out, stderr=subprocess.STDOUT)

    def shown(self):
        """What the display has shown, in order, from the trace."""
        try:
            with open(self.trace, encoding="utf-8") as f:
                return [line.split("* display: ", 1)[1].rstrip("\n")
                        for line in f if "* display: " in line]
        except FileNotFoundError:
            return []

    def wait_shown(self, text):
        deadline = time.monotonic() + STEP_LIMIT_S
        while not (self.shown() and self.shown()[-1].startswith(text)):
            if time.monotonic() > deadline:
                fail(f"the display never showed \"{text}\"", self.work)
            if self.program.poll() is not None:
                fail(f"the program ended before the display showed \"{text}\"", self.work)
            time.sleep(0.02)

    def press(self, key):
        os.write(self.sim_fd, key.encode())

    def windows(self, name):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               env=self.env, capture_output=True, text=True)
        return found.stdout.split()

    def window_of_program(self, name):
        deadline = time.monotonic() + STEP_LIMIT_S
        while True:
            for window in self.windows(name):
                pid = subprocess.run(["xdotool", "getwindowpid", window], env=self.env,
                                     capture_output=True, text=True).stdout.strip()
                if self.args.any_pid or pid == str(self.program.pid):
                    return window
            if time.monotonic() > deadline:
                fail(f"no visible window of the program named /{name}/", self.work)
            time.sleep(0.05)

    def geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                             capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return [int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")]

    def screenshot(self, name):
        if not self.args.screenshots:
            return
        window = self.window_of_program("^Passenger display")
        # The display draws a step 100 ms after the program's next pump (a pass of 10 ms).
        time.sleep(0.3)
        path = os.path.join(self.args.screenshots, name)
        subprocess.run(["import", "-window", window, path], env=self.env, check=True)
        print(f"wrote {path}")

    def stop(self):
        for proc in (self.program, self.xvfb):
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()
        if self.sim_pid:
            try:
                os.kill(self.sim_pid, signal.SIGKILL)
                os.waitpid(self.sim_pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--any-pid", action="store_true")
    args = parser.parse_args()
    tools = ["Xvfb", "xdotool", "xdpyinfo"] + (["import"] if args.screenshots else [])
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print(f"SKIP: needs {', '.join(missing)}")
        sys.exit(SKIP)

    work = tempfile.mkdtemp(prefix="e2e-display.")
    run = Run(args, work)
    try:
        run.start_display()
        # The hold (100 ms) is shorter than any playback, so one press moves one stop.
        run.start_sim(3000 if args.screenshots else 300)
        run.start_program()

        run.wait_shown(f"\u2013 / {STOPS} | 案内を放送中")
        run.screenshot("passenger-display-guidance.png")
        run.wait_shown(f"\u2013 / {STOPS} | {WAITING}")
        for stop in range(1, STOPS + 1):
            run.press("1")
            run.wait_shown(f"{stop} / {STOPS} | ")
            if stop == 5:
                run.screenshot("passenger-display-stop5.png")
            run.wait_shown(f"{stop} / {STOPS} | {WAITING}")
            if stop == 5:
                display = run.window_of_program(
                    f"^Passenger display: 5 / {STOPS}, Waiting for sensor 1$")
                form = run.window_of_program("^Form1 of Tavrel$")
                dx, dy, dw, dh = run.geometry(display)
                fx, fy, fw, fh = run.geometry(form)
                if dx < fx + fw and fx < dx + dw and dy < fy + fh and fy < dy + dh:
                    fail(f"the display {run.geometry(display)} covers Form1 "
                         f"{run.geometry(form)}", work)
            if stop == 3:
                run.press("2")
                run.wait_shown(f"3 / {STOPS} | 停車要求")
                run.screenshot("passenger-display-stop-requested.png")
                run.wait_shown(f"3 / {STOPS} | {WAITING}")
        run.press("1")
        try:
            status = run.program.wait(STEP_LIMIT_S)
        except subprocess.TimeoutExpired:
            fail("the program did not end after the last stop", work)
        if status != 0:
            fail(f"exit status {status}, wanted 0", work)

        expected = check_order(run, work)
        print(f"ok (passenger display): {len(expected)} steps shown, stop 5 seen in its window")
    finally:
        run.stop()
    shutil.rmtree(work, ignore_errors=True)


def check_order(run, work):
    """Every step the display showed, with the command it came before, as the trace has them."""
    lists = ["annai.mp3"] + sva7_run.stop_lists()
    expected = [f"\u2013 / {STOPS} | 案内を放送中 | Playing the guidance | annai.mp3",
                "→ PLAY annai.mp3", f"\u2013 / {STOPS} | {WAITING} | Waiting for sensor 1"]
    for stop in range(1, STOPS + 1):
        last = ", the last stop" if stop == STOPS else ""
        head = f"{stop} / {STOPS} | {'終点　' if stop == STOPS else ''}停留所 {stop} を放送中"
        expected += [f"{head} | Announcing stop {stop}{last} | " + lists[stop].replace(",", ", "),
                     "→ PLAY " + lists[stop],
                     f"{stop} / {STOPS} | {WAITING} | Waiting for sensor 1"]
        if stop == 3:
            expected += [f"3 / {STOPS} | 停車要求（センサー2） | Stop requested (sensor 2) | "
                         "tomari.mp3",
                         "→ PLAY tomari.mp3", f"3 / {STOPS} | {WAITING} | Waiting for sensor 1"]
    # The end comes right after the last record, before any pump: never painted, still traced.
    expected.append(f"{STOPS} / {STOPS} | 終点です | Last stop: the route is done")
    actual = []
    with open(run.trace, encoding="utf-8") as f:
        for line in f:
            if "* display: " in line:
                actual.append(line.split("* display: ", 1)[1].rstrip("\n"))
            elif " → " in line:
                actual.append("→ " + line.split(" → ", 1)[1].rstrip("\n"))
    actual = [a for a in actual if not a.startswith("→ SENSORMODE")]
    if actual != expected:
        fail("the display's steps differ from what was wanted:\n" + "\n".join(
            difflib.unified_diff(expected, actual, "wanted", "traced", lineterm="")), work)
    return expected


if __name__ == "__main__":
    main()
