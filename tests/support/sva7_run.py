"""Runs route-announcer against sva7-sim and reads the simulator's transcript.

Shared by the benchmarks (bench/bench.py) and the soak
(tests/e2e/soak.py). The simulator always runs with --monotonic-times, so its
transcript times and the stamps taken here are on the same clock
(CLOCK_MONOTONIC, in ms).
"""
import os
import re
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

ENTRY = re.compile(r"^ *(\d+)\.(\d{3}) (→|←|\*) (.*)$")
TO_BOARD, TO_HOST, NOTE = "→", "←", "*"


def monotonic_ms() -> float:
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) / 1e6


@dataclass
class Entry:
    ms: int
    arrow: str
    text: str


@dataclass
class Run:
    status: int = -1
    max_rss_kib: int = 0
    cpu_s: float = 0.0
    start_ms: float = 0.0  # CLOCK_MONOTONIC just before the program was started
    entries: list = field(default_factory=list)
    # The commands but for PLAYs rightly sent again after a late answer, and which those were.
    judged: list = field(default_factory=list)
    retries: str = ""

    def commands(self):
        return [e.text for e in self.entries if e.arrow == TO_BOARD]


# The rule for a PLAY sent again after the simulator's late answer, kept once for the shell and
# Python cases (tests/e2e/late_answers.awk).
LATE_ANSWERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e",
                            "late_answers.awk")


def judge_late_answers(path):
    """The transcript's commands without the PLAYs sent again after a late answer, and what
    late_answers.awk said of those."""
    if not os.path.exists(path):
        return [], ""
    done = subprocess.run(["awk", "-f", LATE_ANSWERS, path], capture_output=True, check=True,
                          encoding="utf-8", errors="replace")
    commands = [m[4] for m in map(ENTRY.match, done.stdout.splitlines())
                if m and m[3] == TO_BOARD]
    return commands, done.stderr


def read_transcript(path):
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = ENTRY.match(line.rstrip("\n"))
            if m:
                entries.append(Entry(int(m[1]) * 1000 + int(m[2]), m[3], m[4]))
    return entries


# The route's table that the build writes from the program's play lists: ctest names it in
# ROUTE_PLAYS; by hand, the checkout's build/ has one.
DEFAULT_ROUTE_PLAYS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                   "build", "app", "route_plays.txt")


def stop_lists():
    """Each stop's file list, stop 1 first, from the route's table (its "stop N" lines)."""
    table = os.environ.get("ROUTE_PLAYS") or DEFAULT_ROUTE_PLAYS
    with open(table, encoding="utf-8") as f:
        plays = [line.rstrip("\n").split("\t", 1) for line in f if not line.startswith("#")]
    return [play[1] for play in plays if len(play) == 2 and play[0].startswith("stop ")]


def stop_count():
    return len(stop_lists())


def stop_list(n):
    """The file list the program must send for stop n (from 1)."""
    return stop_lists()[n - 1]


def route_commands(requests):
    """The commands of a whole route; requests: the stops followed by sensor 2."""
    commands = ["SENSORMODE 0", "SENSORMODE 1", "PLAY annai.mp3"]
    for n in range(1, stop_count() + 1):
        commands.append("PLAY " + stop_list(n))
        if n in requests:
            commands.append("PLAY tomari.mp3")
    return commands


def requested_stops(entries):
    """Stops after whose play the passenger pressed sensor 2, as the transcript shows."""
    stop, requests = 0, set()
    for e in entries:
        if e.arrow == TO_BOARD and e.text.startswith("PLAY ") and e.text != "PLAY tomari.mp3":
            if e.text != "PLAY annai.mp3":
                stop += 1
        elif e.arrow == TO_HOST and "sensor 2 on" in e.text and stop > 0:
            requests.add(stop)
    return requests


def bind_to(cpus):
    """A preexec_fn that binds the child to cpus before it runs; None for no binding."""
    if not cpus:
        return None
    return lambda: os.sched_setaffinity(0, cpus)


class Session:
    """One simulator and one program run in a fresh folder.

    usage: with Session(program, sim, sim_args) as s: s.start(); ...; run = s.finish()
    sim_cpus, program_cpus: sets of CPUs each is bound to from its start (None: any).
    program_args: the program's command line after its name.
    """

    def __init__(self, program, sim, sim_args, env=None, sim_cpus=None, program_cpus=None,
                 program_args=()):
        self.program, self.sim, self.sim_args = program, sim, list(sim_args)
        self.program_args = list(program_args)
        self.sim_cpus, self.program_cpus = sim_cpus, program_cpus
        self.env = dict(os.environ if env is None else env)
        self.env.setdefault("QT_QPA_PLATFORM", "offscreen")
        self.work = tempfile.TemporaryDirectory(prefix="sva7-run.")
        self.transcript = os.path.join(self.work.name, "transcript")
        self.sim_proc = None
        self.pid = None
        self.run = Run()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for pid in (self.pid, self.sim_proc.pid if self.sim_proc else None):
            if pid is not None:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self.pid is not None:
            try:
                os.waitpid(self.pid, 0)
            except ChildProcessError:
                pass
        if self.sim_proc:
            self.sim_proc.wait()
        self.work.cleanup()

    def start(self, timeout_s=10):
        link = os.path.join(self.work.name, "COM3")
        sim_out = os.path.join(self.work.name, "sim.out")
        with open(sim_out, "w") as out:
            self.sim_proc = subprocess.Popen(
                [self.sim, *self.sim_args, "--monotonic-times", "--link", link,
                 "--transcript", self.transcript],
                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                preexec_fn=bind_to(self.sim_cpus))
        deadline = time.monotonic() + timeout_s
        while not open(sim_out).read().startswith("COM3_DEVICE="):
            if time.monotonic() > deadline or self.sim_proc.poll() is not None:
                raise RuntimeError("sva7-sim did not start: " + open(sim_out).read())
            time.sleep(0.01)
        env = dict(self.env, COM3_DEVICE=link, XDG_RUNTIME_DIR=self.work.name)
        self.program_out = open(os.path.join(self.work.name, "program.out"), "w")
        self.run.start_ms = monotonic_ms()
        proc = subprocess.Popen([self.program, *self.program_args], env=env, stdin=subprocess.DEVNULL,
                                stdout=self.program_out, stderr=subprocess.STDOUT,
                                preexec_fn=bind_to(self.program_cpus))
        # Reaped here with wait4 for its resource use, not through Popen.
        self.pid = proc.pid
        proc.returncode = 0

    def entries(self):
        try:
            return read_transcript(self.transcript)
        except FileNotFoundError:
            return []

    def wait_for(self, predicate, timeout_s):
        """Waits until predicate(entries) holds; False on timeout or when the program ended."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if predicate(self.entries()):
                return True
            if not self.alive():
                raise RuntimeError("the program ended early")
            time.sleep(0.005)
        return False

    def alive(self):
        """True while the program runs (a zombie is kept for wait4, so look at its state)."""
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except FileNotFoundError:
            return False

    def terminate(self):
        os.kill(self.pid, signal.SIGTERM)

    def finish(self, timeout_s):
        """Waits for the program and then the simulator; None when the program hangs."""
        deadline = time.monotonic() + timeout_s
        while True:
            pid, status, usage = os.wait4(self.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() > deadline:
                return None
            time.sleep(0.01)
        self.pid = None
        self.run.status = os.waitstatus_to_exitcode(status)
        self.run.max_rss_kib = usage.ru_maxrss
        self.run.cpu_s = usage.ru_utime + usage.ru_stime
        try:
            self.sim_proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.sim_proc.kill()
        self.run.entries = self.entries()
        self.run.judged, self.run.retries = judge_late_answers(self.transcript)
        return self.run
