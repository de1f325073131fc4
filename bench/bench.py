#!/usr/bin/env python3
"""route-announcer measured beside floors built for the purpose, in the same run.

usage: bench.py --build DIR [--routes N] [--starts N] [--idle-windows N]
                [--repetitions N] [--display-routes N] [--seed N]
                [--start-user NAME] [--start-only | --display-only]

Every figure is printed for the program, for its floor and as their ratio
(median, p90 and worst of the samples). Program and floor samples are taken
interleaved, or at the same moments, so that a load on the machine falls on
both alike; absolute times differ from machine to machine and from run to run,
the ratios much less. Program and floor run on the same CPU, the simulator on
another; the idle figure's processes take turns on the same CPUs. Quantiles of times the transcript gives in whole milliseconds are
interpolated within the millisecond. The last column is a bootstrap 95 %
interval of the median's ratio: a ratio whose interval is wide says the
samples cannot tell, not that the program is slower. Prints figures only,
never a verdict; fails only when a run breaks. The last rows set the program
with --passenger-display against itself without it, on the same seeds in turns,
and its memory against a bare Qt window painting the same window. Start-up and
the display rows are taken twice: offscreen, and on an X server of the bench's
own (Xvfb, one for each screen size), where a window is really shown and
flushed and its backing store is shared memory. Run as root, the bench takes
the start-up rows also as an ordinary user in the dialout group (--start-user,
nobody by default), program and floors alike, as a user runs the program: the
pseudo-terminal is given to the dialout group (0660, as a serial device is),
the user gets a home and a runtime folder of its own, and the X server lets
local clients in.

Floors (bench/floors/):
  design   the program's waits (pump, sleep 10 ms, test; the 50 ms timer
           inside the pump, after the line) with a pump that is one read() and
           nothing else, run over the same routes (same arguments and seeds)
           against the same simulator
  qt_loop  a bare Qt Widgets program: a window with two labels, a 50 ms timer
           and a pseudo-terminal open through QSerialPort, pumped and put to
           sleep 10 ms in a loop; with --as-platform also a look into the
           driver before each pump and a signal pipe among the polled
           descriptors, as our platform layer has
  c_loop   poll() on an open pseudo-terminal and a 10 ms sleep, in a loop
  hello    a hello-world window; the time to its label's first paint
  show_write  a window of two labels shown, then the line opened through
           QSerialPort and "SENSORMODE 0" written: the first byte on the line
           after show()
  display_paint  qt_loop's window and line, and a second window (800x450, or
           covering the screen) that paints what the display shows (the stop, the
           strip of ten circles, a bold Japanese headline, an English line, the
           files in chips, in the display's first face) directly in paintEvent at
           fixed sizes, a new step every 200 ms; it runs beside each display
           route, and its peak memory is the floor of the display's
  list descriptors  every process's descriptors listed, which the look at the
           line's other users before the open (line_users_bench) has to do
  split    the least work the receive path needs on the same chunks: sensor
           bytes out, text appended a run at a time within the link's line
           bound, one line cut out
"""
import argparse
import bisect
import grp
import json
import os
import pwd
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import sva7_run  # noqa: E402
from sva7_run import NOTE, TO_BOARD, TO_HOST  # noqa: E402

ROUTE_LIMIT_S = 120


def quantile(sorted_samples, share, whole_ms=False):
    """The share-th quantile (0-1) of sorted samples, interpolated.

    whole_ms: the samples are whole milliseconds (the transcript's resolution), and each is
    taken as spread evenly over the millisecond around it, so that a median is not held to
    half-millisecond steps.
    """
    n = len(sorted_samples)
    if not whole_ms:
        position = share * (n - 1)
        low = int(position)
        high = min(low + 1, n - 1)
        return sorted_samples[low] + (sorted_samples[high] - sorted_samples[low]) * (position - low)
    target = share * n
    value = sorted_samples[min(int(target), n - 1)]
    below = bisect.bisect_left(sorted_samples, value)
    within = bisect.bisect_right(sorted_samples, value) - below
    return value - 0.5 + (target - below) / within


def summary(samples, whole_ms=False):
    s = sorted(samples)
    return quantile(s, 0.5, whole_ms), quantile(s, 0.9, whole_ms), s[-1]


def median_ratio_interval(program, floor, whole_ms, paired, rounds=2000):
    """A bootstrap 95 % interval of median(program) / median(floor).

    paired: the i-th samples of both were taken over the same window, and are drawn together.
    """
    rng = random.Random(1)
    ratios = []
    for _ in range(rounds):
        if paired:
            drawn = rng.choices(range(len(program)), k=len(program))
            p = sorted(program[i] for i in drawn)
            f = sorted(floor[i] for i in drawn)
        else:
            p = sorted(rng.choices(program, k=len(program)))
            f = sorted(rng.choices(floor, k=len(floor)))
        ratios.append(quantile(p, 0.5, whole_ms) / quantile(f, 0.5, whole_ms))
    ratios.sort()
    return quantile(ratios, 0.025), quantile(ratios, 0.975)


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


def thread_cpu_ns(pid):
    """CPU time of each thread of pid so far: {tid: (name, ns)}; empty once it has ended."""
    threads = {}
    task_dir = f"/proc/{pid}/task"
    try:
        tasks = os.listdir(task_dir)
    except (FileNotFoundError, ProcessLookupError):
        return threads
    for task in tasks:
        try:
            with open(f"{task_dir}/{task}/comm") as f:
                name = f.read().strip()
            with open(f"{task_dir}/{task}/schedstat") as f:
                threads[int(task)] = (name, int(f.read().split()[0]))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return threads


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


class XServer:
    """An Xvfb of the bench's own with one screen of size (w, h); env: the environment that
    puts a Qt program on it."""

    def __init__(self, size):
        self.read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-noreset", "-nolisten", "tcp", "-screen", "0",
             f"{size[0]}x{size[1]}x24"], pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(self.read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("Xvfb gave no display")
        self.env = dict(os.environ, DISPLAY=f":{number}", QT_QPA_PLATFORM="xcb")
        self.env.pop("WAYLAND_DISPLAY", None)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


class User:
    """An ordinary user that processes are also started as: its own group and dialout, a home
    and a runtime folder of its own for the whole run (so caches persist, as a user's do)."""

    def __init__(self, name):
        entry = pwd.getpwnam(name)
        self.name, self.uid, self.gid = name, entry.pw_uid, entry.pw_gid
        self.dialout = grp.getgrnam("dialout").gr_gid
        self.home = tempfile.TemporaryDirectory(prefix="bench-user.")
        self.runtime = os.path.join(self.home.name, "run")
        os.mkdir(self.runtime, 0o700)
        for path in (self.home.name, self.runtime):
            os.chown(path, self.uid, self.gid)

    def env(self, env, runtime=None):
        return dict(env, HOME=self.home.name, USER=self.name, LOGNAME=self.name,
                    XDG_RUNTIME_DIR=runtime or self.runtime)

    def popen(self):
        """Popen's arguments that start the child as this user (before its preexec_fn)."""
        return {"user": self.uid, "group": self.gid, "extra_groups": [self.dialout]}


def remove_stale_lock(path):
    """Removes the lock file at path when the process it names no longer runs."""
    try:
        with open(path) as f:
            pid = int(f.readline().split()[0])
    except (FileNotFoundError, ValueError, IndexError):
        return
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


class UserSession(sva7_run.Session):
    """A Session whose program runs as user; the simulator stays root's, as a board is no
    process of the user's. The session's folder (the runtime folder) is the user's, the
    pseudo-terminal root's and dialout's, 0660."""

    def __init__(self, user, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.user = user
        os.chown(self.work.name, user.uid, user.gid)

    def start(self, timeout_s=10):
        link = os.path.join(self.work.name, "COM3")
        sim_out = os.path.join(self.work.name, "sim.out")
        with open(sim_out, "w") as out:
            self.sim_proc = subprocess.Popen(
                [self.sim, *self.sim_args, "--monotonic-times", "--link", link,
                 "--transcript", self.transcript],
                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                preexec_fn=sva7_run.bind_to(self.sim_cpus))
        deadline = time.monotonic() + timeout_s
        while not open(sim_out).read().startswith("COM3_DEVICE="):
            if time.monotonic() > deadline or self.sim_proc.poll() is not None:
                raise RuntimeError("sva7-sim did not start: " + open(sim_out).read())
            time.sleep(0.01)
        terminal = os.path.realpath(link)
        os.chown(terminal, 0, self.user.dialout)
        os.chmod(terminal, 0o660)
        # The bench's floors are ended by SIGKILL, and those that open a terminal by its own
        # name leave root's lock on it; a name is used again by the next terminal. Root's
        # programs take a stale lock over, a user's is refused. The terminal is the
        # simulator's now, so a lock on it whose process is gone is stale: removed, as a
        # fresh device has none.
        remove_stale_lock("/var/lock/LCK.." + terminal[len("/dev/"):].replace("/", "_"))
        env = self.user.env(dict(self.env, COM3_DEVICE=link), self.work.name)
        self.program_out = open(os.path.join(self.work.name, "program.out"), "w")
        self.run.start_ms = sva7_run.monotonic_ms()
        proc = subprocess.Popen([self.program, *self.program_args], env=env,
                                stdin=subprocess.DEVNULL, stdout=self.program_out,
                                stderr=subprocess.STDOUT,
                                preexec_fn=sva7_run.bind_to(self.program_cpus),
                                **self.user.popen())
        self.pid = proc.pid
        proc.returncode = 0


class Floor:
    """A floor program that runs until it is stopped."""

    def __init__(self, path, env, cpus=None, args=()):
        self.proc = subprocess.Popen([path, *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=sva7_run.bind_to(cpus))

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

def cpu_plan():
    """Which CPU runs what: the program or floor being measured, the simulator, a companion.

    A process costs more or less on one CPU than on another (a virtual machine's CPUs are
    not alike), and by more than the figures differ; so whatever is compared runs on the
    same CPU, and the simulator on another, as a board would be.
    """
    cpus = sorted(os.sched_getaffinity(0))
    measured = cpus[-1]
    sim = cpus[-2] if len(cpus) > 1 else measured
    companion = cpus[-3] if len(cpus) > 2 else sim
    # The idle figure's four processes take turns on as many CPUs as there are
    # to spare; with fewer, they share.
    rest = [c for c in cpus if c not in (measured, sim)]
    turns = [measured] + rest[::-1][:3] if len(rest) >= 3 else [measured]
    return {"measured": {measured}, "sim": {sim}, "companion": {companion}, "turns": turns}


def whole_route(program, sim, sim_args, qt_floor, cpus, program_args=(), env=None,
                floor_args=(), threads=None):
    """Runs one route with a Qt floor beside it, and reads both peaks of memory.

    threads: a dict that receives the CPU time each of the program's threads used over the
    route, in ns, as last seen while it ran: "main" for the main thread, the others by their
    name (threads of one name added up).
    """
    peaks = (0, 0)
    seen = {}
    with sva7_run.Session(program, sim, sim_args, env=env, sim_cpus=cpus["sim"],
                          program_cpus=cpus["measured"], program_args=program_args) as s:
        s.start()
        s.run_pid = s.pid
        floor = Floor(qt_floor, s.env, cpus["companion"], floor_args)
        try:
            deadline = time.monotonic() + ROUTE_LIMIT_S
            while s.alive() and time.monotonic() < deadline:
                if floor:
                    peaks = (max(peaks[0], vm_hwm_kib(s.pid)), vm_hwm_kib(floor.pid))
                if threads is not None:
                    seen.update(thread_cpu_ns(s.pid))
                time.sleep(0.05)
        finally:
            if floor:
                floor.__exit__()
        run = s.finish(10)
    if run is None or run.status != 0:
        raise RuntimeError(f"{program} with {sim_args} did not end well: {run}")
    if threads is not None:
        threads.clear()
        for tid, (name, ns) in seen.items():
            key = "main" if tid == s.run_pid else name
            threads[key] = threads.get(key, 0) + ns
    return run, peaks


# End-of-playback routes: the press comes while the file plays and is sampled before it ends,
# and each play lasts a time of its own (see reactions).
EOP_ARGS = ["--auto", "--auto-hold", "command", "--press-while-playing", "--play-ms", "150-170",
            "--auto-delay", "20", "--auto-jitter", "40", "--request-every", "0"]
# Sensor routes: files longer than a timer period, so every stop waits for its own press.
SENSOR_ARGS = ["--auto", "--auto-hold", "command", "--ms-per-file", "70", "--auto-delay", "20",
               "--auto-jitter", "60", "--request-every", "0"]
# Sensor routes whose presses come after the display has drawn the wait for sensor 1 (it draws
# a step once it has stood 100 ms), so that each press meets a display that has just drawn.
SENSOR_LATE_ARGS = ["--auto", "--auto-hold", "command", "--ms-per-file", "70", "--auto-delay",
                    "130", "--auto-jitter", "60", "--request-every", "0"]
DISPLAY_ARGS = ["--passenger-display"]


def reactions(args, tools, seed, cpus):
    """Routes of the program and of the design floor on the same seeds, taken in turns."""
    eop = {"program": [], "floor": []}
    sensor = {"program": [], "floor": []}
    rss = {"program": [], "floor": []}
    # The press comes while the file plays and is sampled before it ends: the end
    # of playback is what the program reacts to. The end comes some time after
    # the PLAY, which went out right after a pump; with one playing time the end
    # would meet every pass at the same point, so each play lasts a time of its
    # own, over two passes' worth of milliseconds.
    eop_args = EOP_ARGS
    # Short files, but longer than a timer period: the release that comes with
    # each command is sampled before playback ends, so every stop waits for its
    # own press.
    sensor_args = SENSOR_ARGS
    plan = [(eop_args, eop, i) for i in range(args.routes)]
    plan += [(sensor_args, sensor, i) for i in range(2 * args.routes)]
    for n, (sim_args, samples, i) in enumerate(plan):
        take = end_of_playback_samples if samples is eop else sensor_samples
        # Alternate which goes first, so that neither always follows the other.
        for who in (["program", "floor"] if n % 2 == 0 else ["floor", "program"]):
            route_args = sim_args + ["--seed", str(seed + i)]
            # The Qt floor runs beside the design floor's routes too, so that both
            # sides have the same company.
            if who == "program":
                run, peaks = whole_route(tools["program"], tools["sim"], route_args,
                                         tools["qt_loop"], cpus)
                rss["program"].append(peaks[0] / 1024)
                rss["floor"].append(peaks[1] / 1024)
            else:
                run, _ = whole_route(tools["design"], tools["sim"], route_args, tools["qt_loop"],
                                     cpus)
            samples[who] += take(run.entries)
        print(f"  route {n + 1}/{len(plan)}", file=sys.stderr, flush=True)
    return eop, sensor, rss


def display_routes(args, tools, seed, cpus, display_args, env=None, full=False):
    """Routes of the program with display_args against itself without them, on the same seeds
    in turns: reactions, peak memory (with display_paint's beside both, full screen when full
    is set), and the CPU each thread used over each route.

    Returns {"eop", "sensor", "late", "rss", "paint_rss", "threads"}, each {"display": [...],
    "plain": [...]} (paint_rss: display_paint's peaks; threads: one {name: ns} per route)."""
    figures = {k: {"display": [], "plain": []}
               for k in ("eop", "sensor", "late", "rss", "paint_rss", "threads")}
    plan = [(EOP_ARGS, "eop", i) for i in range(args.display_routes)]
    plan += [(SENSOR_ARGS, "sensor", i) for i in range(2 * args.display_routes)]
    plan += [(SENSOR_LATE_ARGS, "late", i) for i in range(2 * args.display_routes)]
    floor_args = ["--full-screen"] if full else []
    for n, (sim_args, kind, i) in enumerate(plan):
        take = end_of_playback_samples if kind == "eop" else sensor_samples
        for who in (["display", "plain"] if n % 2 == 0 else ["plain", "display"]):
            threads = {}
            run, peaks = whole_route(tools["program"], tools["sim"],
                                     sim_args + ["--seed", str(seed + i)], tools["display_paint"],
                                     cpus, display_args if who == "display" else (), env,
                                     floor_args, threads)
            figures[kind][who] += take(run.entries)
            figures["rss"][who].append(peaks[0] / 1024)
            figures["paint_rss"][who].append(peaks[1] / 1024)
            figures["threads"][who].append(threads)
        print(f"  route {n + 1}/{len(plan)}", file=sys.stderr, flush=True)
    return figures


def full_screen(args, tools, seed, cpus, size):
    """display_routes with the display full screen on an offscreen screen of size (w, h), both
    sides on the same screen."""
    with tempfile.NamedTemporaryFile("w", suffix=".json") as config:
        json.dump({"screens": [{"name": "bench", "x": 0, "y": 0, "width": size[0],
                                "height": size[1], "logicalDpi": 96, "logicalBaseDpi": 96,
                                "dpr": 1}]}, config)
        config.flush()
        env = dict(os.environ, QT_QPA_PLATFORM=f"offscreen:configfile={config.name}")
        return display_routes(args, tools, seed, cpus, ["--passenger-display=1"], env, True)


def on_x(args, tools, seed, cpus, sizes, with_starts, with_display, user=None):
    """Start-up and the display rows on an X server: start-up and the display as a window on
    a 1920x1080 screen, then the display full screen on a screen of each size."""
    start, window = None, None
    with XServer((1920, 1080)) as x:
        if with_starts:
            print("start-up on X ...", file=sys.stderr, flush=True)
            start = starts(args, tools, x.env, cpus, user)
        if with_display:
            print("with and without the passenger display on X ...", file=sys.stderr,
                  flush=True)
            window = display_routes(args, tools, seed, cpus, DISPLAY_ARGS, x.env)
    screens = []
    if not with_display:
        return start, window, screens
    for size in sizes:
        print(f"the passenger display full screen on X at {size[0]}x{size[1]} ...",
              file=sys.stderr, flush=True)
        with XServer(size) as x:
            screens.append((size, display_routes(args, tools, seed, cpus,
                                                 ["--passenger-display=1"], x.env, True)))
    return start, window, screens


def with_display(args, tools, seed, cpus):
    """The program with the passenger display against itself without, on the same seeds in
    turns: reactions and peak memory over whole routes, then the CPU of both waiting for a
    sensor at the same moments, taking turns on the same CPUs. The display draws offscreen
    here, as everything in the bench does."""
    figures = display_routes(args, tools, seed, cpus, DISPLAY_ARGS)

    shares = {"display": [], "plain": []}
    turns = cpus["turns"][:2] if len(cpus["turns"]) > 1 else cpus["turns"] * 2
    with sva7_run.Session(tools["program"], tools["sim"], ["--ms-per-file", "100"],
                          sim_cpus=cpus["sim"], program_cpus={turns[0]},
                          program_args=DISPLAY_ARGS) as shown, \
            sva7_run.Session(tools["program"], tools["sim"], ["--ms-per-file", "100"],
                             sim_cpus=cpus["sim"], program_cpus={turns[1]}) as plain:
        shown.start()
        plain.start()

        def waiting(entries):
            texts = [(e.arrow, e.text) for e in entries]
            return (TO_BOARD, "PLAY annai.mp3") in texts and texts[-1][0] == TO_HOST

        for s in (shown, plain):
            if not s.wait_for(waiting, 30):
                raise RuntimeError("the guidance did not end")
        time.sleep(0.5)
        pids = {"display": shown.pid, "plain": plain.pid}
        for i in range(args.idle_windows // 2):
            for j, pid in enumerate(pids.values()):
                os.sched_setaffinity(pid, {turns[(i + j) % len(turns)]})
            time.sleep(0.05)
            before = {who: cpu_ns(pid) for who, pid in pids.items()}
            wall0 = time.monotonic_ns()
            time.sleep(args.window_s)
            after = {who: cpu_ns(pid) for who, pid in pids.items()}
            wall = time.monotonic_ns() - wall0
            for who in pids:
                shares[who].append(100.0 * (after[who] - before[who]) / wall)
        for s in (shown, plain):
            s.terminate()
            s.finish(30)
    return figures, shares


def program_start_ms(program, tools, env, cpus, user=None):
    """Process start -> "SENSORMODE 0" received by the simulator, for the program or a floor
    that opens the line named by COM3_DEVICE; run as user when given."""
    session = UserSession if user else sva7_run.Session
    with session(*([user] if user else []), program, tools["sim"], [], env=env,
                 sim_cpus=cpus["sim"], program_cpus=cpus["measured"]) as s:
        s.start()
        if not s.wait_for(lambda es: any(e.text == "SENSORMODE 0" for e in es), 30):
            raise RuntimeError("no SENSORMODE 0 within 30 s")
        first = next(e for e in s.entries() if e.text == "SENSORMODE 0")
        s.terminate()
        s.finish(30)
        return first.ms - s.run.start_ms


def hello_first_paint_ms(tools, env, cpus, user=None):
    as_user = user.popen() if user else {}
    env = user.env(env) if user else env
    start_ms = sva7_run.monotonic_ms()
    out = subprocess.run([tools["hello"]], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=30, check=True,
                         preexec_fn=sva7_run.bind_to(cpus["measured"]), **as_user)
    return int(out.stdout.split()[0]) / 1e6 - start_ms


def starts(args, tools, env, cpus, user=None):
    """Start-up of the program, hello and show_write in turns, each first in its turn; with
    user, the same three as that user too ("user program", ...), in the same turns."""
    take = {"program": lambda: program_start_ms(tools["program"], tools, env, cpus),
            "hello": lambda: hello_first_paint_ms(tools, env, cpus),
            "show_write": lambda: program_start_ms(tools["show_write"], tools, env, cpus)}
    if user:
        take.update({
            "user program": lambda: program_start_ms(tools["program"], tools, env, cpus, user),
            "user hello": lambda: hello_first_paint_ms(tools, env, cpus, user),
            "user show_write": lambda: program_start_ms(tools["show_write"], tools, env, cpus,
                                                        user)})
    samples = {who: [] for who in take}
    for i in range(args.starts):
        order = list(samples)
        order = order[i % len(order):] + order[:i % len(order)]
        for who in order:
            samples[who].append(take[who]())
    return samples


def idle(args, tools, env, cpus):
    """CPU shares of the program waiting for sensor 1 and of the loop floors, read together.

    The CPUs of a virtual machine do not cost alike, and by more than the figures differ, so
    the processes take turns on the same CPUs: in window i, process j runs on CPU
    turns[(i + j) % n]. With fewer than three CPUs to spare they all share one.
    """
    shares = {"program": [], "qt_loop": [], "qt_loop_platform": [], "c_loop": []}
    turns = cpus["turns"]
    with sva7_run.Session(tools["program"], tools["sim"], ["--ms-per-file", "100"],
                          sim_cpus=cpus["sim"], program_cpus={turns[0]}) as s, \
            Floor(tools["qt_loop"], env, {turns[0]}) as qt_loop, \
            Floor(tools["qt_loop"], env, {turns[0]}, ["--as-platform"]) as qt_loop_platform, \
            Floor(tools["c_loop"], env, {turns[0]}) as c_loop:
        s.start()

        def waiting(entries):
            texts = [(e.arrow, e.text) for e in entries]
            return (TO_BOARD, "PLAY annai.mp3") in texts and texts[-1][0] == TO_HOST

        if not s.wait_for(waiting, 30):
            raise RuntimeError("the guidance did not end")
        time.sleep(0.5)
        pids = {"program": s.pid, "qt_loop": qt_loop.pid,
                "qt_loop_platform": qt_loop_platform.pid, "c_loop": c_loop.pid}
        for i in range(args.idle_windows):
            for j, pid in enumerate(pids.values()):
                os.sched_setaffinity(pid, {turns[(i + j) % len(turns)]})
            # Each settles on its CPU before the window opens.
            time.sleep(0.05)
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


def receive(args, tools, cpus):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [tools["receive"], f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                   f"--benchmark_repetitions={args.repetitions}",
                   "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.05"]
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              preexec_fn=sva7_run.bind_to(cpus["measured"]))
        if done.returncode != 0:
            raise RuntimeError("receive_path_bench failed: " + done.stderr)
        runs = json.load(open(out.name))["benchmarks"]
    per_byte = {}
    for r in runs:
        if r.get("run_type", "iteration") == "iteration":
            per_byte.setdefault(r["run_name"], []).append(r["ns_per_byte"] * 1e9)
    return per_byte


def line_users(args, tools, cpus):
    """The look at the line's other users before the open, and its floor, in ms a look."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [tools["line_users"], f"--benchmark_out={out.name}",
                   "--benchmark_out_format=json",
                   f"--benchmark_repetitions={args.repetitions}",
                   "--benchmark_enable_random_interleaving=true"]
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              preexec_fn=sva7_run.bind_to(cpus["measured"]))
        if done.returncode != 0:
            raise RuntimeError("line_users_bench failed: " + done.stderr)
        runs = json.load(open(out.name))["benchmarks"]
    looks = {}
    for r in runs:
        if r.get("run_type", "iteration") == "iteration":
            looks.setdefault(r["run_name"], []).append(r["real_time"])
    return looks


# --- report ------------------------------------------------------------------------------------

def fmt(value, unit):
    return f"{value:.2f}" if unit == "ns/B" else f"{value:.1f}"


def figure_row(name, unit, program, floor, paired=False):
    whole_ms = unit == "ms" and all(float(v).is_integer() for v in program + floor)
    p, f = summary(program, whole_ms), summary(floor, whole_ms)
    ratio = [a / b if b else float("inf") for a, b in zip(p, f)]
    low, high = median_ratio_interval(program, floor, whole_ms, paired)
    return (name, unit, f"{len(program)}/{len(floor)}",
            " / ".join(fmt(v, unit) for v in p), " / ".join(fmt(v, unit) for v in f),
            " / ".join(f"{r:.2f}" for r in ratio), f"{low:.2f}-{high:.2f}")


def print_table(header, rows):
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(len(header))]
    line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()  # noqa: E731
    print(line(header))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))


def display_rows(where, f):
    """The rows of one display setting (display_routes' figures); where: "as a window",
    "full screen 1920x1080 on X", ..."""
    return [
        figure_row(f"end of playback -> next PLAY, display {where} / without", "ms",
                   f["eop"]["display"], f["eop"]["plain"]),
        figure_row(f"sensor 1 report -> next PLAY, display {where} / without", "ms",
                   f["sensor"]["display"], f["sensor"]["plain"]),
        figure_row(f"sensor 1 after the drawn wait -> next PLAY, display {where} / without",
                   "ms", f["late"]["display"], f["late"]["plain"]),
        figure_row(f"CPU over a route, all threads, display {where} / without", "ms",
                   [sum(t.values()) / 1e6 for t in f["threads"]["display"]],
                   [sum(t.values()) / 1e6 for t in f["threads"]["plain"]], paired=True),
        figure_row(f"peak RSS over a route, display {where} / without", "MiB",
                   f["rss"]["display"], f["rss"]["plain"]),
        figure_row(f"peak RSS over a route, display {where} / display_paint", "MiB",
                   f["rss"]["display"], f["paint_rss"]["display"]),
    ]


def thread_lines(settings):
    """Each thread's CPU over a route, display / without, by setting."""
    lines = ["CPU of each thread over a route, ms, median with the display / without"
             " (- where the thread is not there):"]
    for where, f in settings:
        names = []
        for side in ("display", "plain"):
            for t in f["threads"][side]:
                names += [n for n in t if n not in names]

        def median(side, name):
            values = sorted(t.get(name, 0) / 1e6 for t in f["threads"][side])
            return "-" if not any(values) else f"{quantile(values, 0.5):.1f}"

        lines.append(f"  {where}: " + "; ".join(
            f"{name} {median('display', name)} / {median('plain', name)}" for name in names))
    return lines


def start_rows(start, user, where=""):
    """The start-up rows of starts()' samples, as the bench's user and as user (when given);
    where: "" offscreen, " on X"."""
    whom = [("", pwd.getpwuid(os.geteuid()).pw_name)]
    if user:
        whom.append(("user ", user.name))
    rows = []
    for key, name in whom:
        rows += [
            figure_row(f"process start -> SENSORMODE 0{where} / hello first paint{where},"
                       f" as {name}", "ms", start[key + "program"], start[key + "hello"]),
            figure_row(f"process start -> SENSORMODE 0{where} / show_write{where}, as {name}",
                       "ms", start[key + "program"], start[key + "show_write"]),
        ]
    return rows


def size_name(n):
    return f"{n >> 20} MiB" if n >= 1 << 20 else f"{n >> 10} KiB"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="build folder with the program and floors")
    parser.add_argument("--routes", type=int, default=6,
                        help="end-of-playback routes for each side; twice as many sensor routes")
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--idle-windows", type=int, default=120)
    parser.add_argument("--window-s", type=float, default=0.5)
    parser.add_argument("--repetitions", type=int, default=10, help="of each receive benchmark")
    parser.add_argument("--display-routes", type=int, default=4,
                        help="end-of-playback routes with and without the passenger display; "
                             "twice as many sensor routes; 0 leaves the comparison out")
    parser.add_argument("--full-screen", default="1920x1080,3840x2160",
                        help="screen sizes (WxH, comma between) on which the display is also "
                             "compared full screen, as many routes as --display-routes; "
                             "empty leaves them out")
    parser.add_argument("--display-only", action="store_true",
                        help="only the comparisons with and without the passenger display")
    parser.add_argument("--start-only", action="store_true",
                        help="only the start-up rows, offscreen and on X")
    parser.add_argument("--start-user", default="nobody" if os.geteuid() == 0 else "",
                        help="run as root, the start-up rows are taken as this user too (in "
                             "the dialout group); empty leaves them out (default nobody as "
                             "root, none otherwise)")
    parser.add_argument("--x-sizes", default="1920x1080,3840x2160",
                        help="screen sizes (WxH, comma between) of the X servers (Xvfb) on which "
                             "the display is compared full screen; start-up and the display as "
                             "a window are taken on X too; 'none' leaves X out")
    parser.add_argument("--seed", type=int, default=random.randrange(1, 1 << 31))
    args = parser.parse_args()
    if args.start_only and args.display_only:
        parser.error("--start-only and --display-only exclude each other")
    if args.start_user and os.geteuid() != 0:
        parser.error("--start-user needs root")
    b = args.build
    tools = {"program": f"{b}/app/route-announcer", "sim": f"{b}/tools/sva7-sim",
             "design": f"{b}/bench/floor_design", "qt_loop": f"{b}/bench/floor_qt_loop",
             "c_loop": f"{b}/bench/floor_c_loop", "hello": f"{b}/bench/floor_hello_paint",
             "show_write": f"{b}/bench/floor_show_write",
             "display_paint": f"{b}/bench/floor_display_paint",
             "receive": f"{b}/bench/receive_path_bench",
             "line_users": f"{b}/bench/line_users_bench"}
    # The design floor rides the route the program's table gives, as the build wrote it.
    os.environ.setdefault("ROUTE_PLAYS", f"{b}/app/route_plays.txt")
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    cpus = cpu_plan()
    print(f"bench: program and floors in turns, seed {args.seed};"
          f" load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores; measured on CPU"
          f" {min(cpus['measured'])}, simulator on {min(cpus['sim'])}", flush=True)

    sizes = [tuple(int(v) for v in s.split("x")) for s in args.full_screen.split(",") if s]
    x_sizes = [] if args.x_sizes == "none" else [
        tuple(int(v) for v in s.split("x")) for s in args.x_sizes.split(",") if s]
    user = User(args.start_user) if args.start_user else None
    if args.start_only:
        print("start-up ...", file=sys.stderr, flush=True)
        start = starts(args, tools, env, cpus, user)
        rows = start_rows(start, user)
        if args.x_sizes != "none":
            x_start, _, _ = on_x(args, tools, args.seed, cpus, x_sizes, True, False, user)
            rows += start_rows(x_start, user, " on X")
        print()
        print_table(("figure / floor", "unit", "samples", "program med / p90 / worst",
                     "floor med / p90 / worst", "ratio med / p90 / worst",
                     "med 95 % interval"), rows)
        return
    if not args.display_only:
        print("receive path ...", file=sys.stderr, flush=True)
        per_byte = receive(args, tools, cpus)
        print("the line's other users ...", file=sys.stderr, flush=True)
        looks = line_users(args, tools, cpus)
        print("idle ...", file=sys.stderr, flush=True)
        shares, idle_hwm = idle(args, tools, env, cpus)
        print("start-up ...", file=sys.stderr, flush=True)
        start = starts(args, tools, env, cpus, user)
        print("reactions ...", file=sys.stderr, flush=True)
        eop, sensor, rss = reactions(args, tools, args.seed, cpus)
    if args.display_routes > 0:
        print("with and without the passenger display ...", file=sys.stderr, flush=True)
        d_window, d_shares = with_display(args, tools, args.seed, cpus)
        screens = []
        for size in sizes:
            print(f"the passenger display full screen at {size[0]}x{size[1]} ...",
                  file=sys.stderr, flush=True)
            screens.append((size, full_screen(args, tools, args.seed, cpus, size)))
    if args.x_sizes != "none":
        x_start, x_window, x_screens = on_x(args, tools, args.seed, cpus, x_sizes,
                                            not args.display_only, args.display_routes > 0,
                                            user)

    rows = [] if args.display_only else [
        figure_row("end of playback -> next PLAY (sensor 1 on) / design", "ms",
                   eop["program"], eop["floor"]),
        figure_row("sensor 1 report -> next PLAY / design", "ms",
                   sensor["program"], sensor["floor"]),
        *start_rows(start, user),
        figure_row("CPU waiting for a sensor / qt_loop", "%", shares["program"], shares["qt_loop"],
                   paired=True),
        figure_row("CPU waiting for a sensor / qt_loop --as-platform", "%", shares["program"],
                   shares["qt_loop_platform"], paired=True),
        figure_row("CPU qt_loop --as-platform / qt_loop", "%", shares["qt_loop_platform"],
                   shares["qt_loop"], paired=True),
        figure_row("CPU waiting for a sensor / c_loop", "%", shares["program"], shares["c_loop"],
                   paired=True),
        figure_row("CPU qt_loop / c_loop", "%", shares["qt_loop"], shares["c_loop"], paired=True),
        figure_row("peak RSS over a route / qt_loop beside it", "MiB", rss["program"], rss["floor"]),
        figure_row("the line's other users looked for / descriptors listed", "ms",
                   looks["BM_LineUsers"], looks["BM_ListDescriptorsFloor"]),
    ]
    if args.x_sizes != "none" and not args.display_only:
        rows += start_rows(x_start, user, " on X")
    settings = []
    if args.display_routes > 0:
        settings.append(("as a window", d_window))
        settings += [(f"full screen {w}x{h}", f) for (w, h), f in screens]
        if args.x_sizes != "none":
            settings.append(("as a window on X", x_window))
            settings += [(f"full screen {w}x{h} on X", f) for (w, h), f in x_screens]
        rows.append(figure_row("CPU waiting for a sensor, passenger display / without", "%",
                               d_shares["display"], d_shares["plain"], paired=True))
        for where, f in settings:
            rows += display_rows(where, f)
    header = ("figure / floor", "unit", "samples", "program med / p90 / worst",
              "floor med / p90 / worst", "ratio med / p90 / worst", "med 95 % interval")
    if args.display_only:
        print()
        print_table(header, rows)
        if settings:
            print()
            print("\n".join(thread_lines(settings)))
        return
    links = sorted((n.split("/")[1], int(n.split("/")[2])) for n in per_byte if n.startswith("link/"))
    for kind, size in links:
        name = f"link/{kind}/{size}"
        rows.append(figure_row(f"receive {kind} {size_name(size)} / split", "ns/B",
                               per_byte[name], per_byte["floor/" + name[len("link/"):]]))
    print()
    print_table(header, rows)
    if settings:
        print()
        print("\n".join(thread_lines(settings)))
    total = [sum(shares[w]) / len(shares[w]) for w in ("program", "qt_loop", "c_loop")]
    print(f"\nCPU over all windows: program {total[0]:.2f}%, qt_loop {total[1]:.2f}%,"
          f" c_loop {total[2]:.2f}% of one core (ratio {total[0] / total[1]:.2f} to qt_loop);"
          f" the idle processes took turns on CPUs {', '.join(map(str, cpus['turns']))}")
    print(f"VmHWM while waiting: program {idle_hwm[0]:.1f} MiB, qt_loop {idle_hwm[1]:.1f} MiB"
          f" (ratio {idle_hwm[0] / idle_hwm[1]:.2f})")
    print()
    print(__doc__[__doc__.index("Floors"):].rstrip())


if __name__ == "__main__":
    main()
