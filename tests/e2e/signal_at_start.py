#!/usr/bin/env python3
"""A stop signal in the program's first moments ends it as a stop request does: status 0.

usage: signal_at_start.py CASE --program PATH [--sim PATH] [--starts N]

CASES
  starts            N starts against sva7-sim, each sent SIGTERM as soon as the
                    process catches it (its SigCgt in /proc), while the toolkit
                    is still loading, mostly
  display_connects  a display that accepts the connection and never answers:
                    SIGTERM once the program has connected must end it, where
                    the toolkit would otherwise wait for ever

Nothing is timed: each signal is sent once the program catches it, or once it
is known to be waiting, so a loaded machine changes only how long it takes.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

LIMIT_S = 60
SIGTERM_BIT = 1 << (signal.SIGTERM - 1)


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def catches_sigterm(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & SIGTERM_BIT != 0
    except (FileNotFoundError, ProcessLookupError):
        pass
    return False


def wait_status(proc, what):
    try:
        status = proc.wait(timeout=LIMIT_S)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        fail(f"{what}: the program did not end within {LIMIT_S} s of SIGTERM")
    return 128 - status if status < 0 else status


def starts(args, env, work):
    opened = 0
    for n in range(1, args.starts + 1):
        link = os.path.join(work, f"COM3-{n}")
        sim_out = os.path.join(work, f"sim-{n}.out")
        transcript = os.path.join(work, f"transcript-{n}")
        with open(sim_out, "w") as out:
            # The guidance plays a minute: the signal comes long before it ends.
            sim = subprocess.Popen([args.sim, "--auto", "--ms-per-file", "60000", "--link", link,
                                    "--transcript", transcript],
                                   stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + LIMIT_S
        while not open(sim_out).read().startswith("COM3_DEVICE="):
            if time.monotonic() > deadline or sim.poll() is not None:
                fail("sva7-sim did not start: " + open(sim_out).read())
            time.sleep(0.01)
        program_out = os.path.join(work, f"program-{n}.out")
        with open(program_out, "w") as out:
            # Popen returns once the exec has been done.
            proc = subprocess.Popen([args.program], env=dict(env, COM3_DEVICE=link),
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT)
        deadline = time.monotonic() + LIMIT_S
        while not catches_sigterm(proc.pid):
            if proc.poll() is not None or time.monotonic() > deadline:
                fail(f"start {n}: the program never caught SIGTERM: {open(program_out).read()}")
        proc.send_signal(signal.SIGTERM)
        status = wait_status(proc, f"start {n}")
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=LIMIT_S)
        if status != 0:
            fail(f"start {n}: exit status {status}, wanted 0: {open(program_out).read()}")
        if "line opened" in open(transcript).read():
            opened += 1
    print(f"ok: {args.starts} starts, each ended with status 0 by SIGTERM;"
          f" {opened} had opened the line by then")


def display_connects(args, env, work):
    # An X server address of the abstract namespace, where libxcb looks first.
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    for display in range(5000, 6000):
        try:
            listener.bind(f"\0/tmp/.X11-unix/X{display}")
            break
        except OSError:
            continue
    else:
        fail("no free X display number")
    listener.listen(1)
    listener.settimeout(0.1)
    program_out = os.path.join(work, "program.out")
    with open(program_out, "w") as out:
        proc = subprocess.Popen([args.program],
                                env=dict(env, DISPLAY=f":{display}", QT_QPA_PLATFORM="xcb",
                                         XAUTHORITY=os.path.join(work, "no-xauthority"),
                                         COM3_DEVICE=os.path.join(work, "no-board")),
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + LIMIT_S
    connection = None
    while connection is None:
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            if proc.poll() is not None or time.monotonic() > deadline:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                fail(f"the program did not connect to the display: {open(program_out).read()}")
    # It now waits for the server's answer, which never comes.
    proc.send_signal(signal.SIGTERM)
    status = wait_status(proc, "display connects")
    connection.close()
    if status != 0:
        fail(f"exit status {status}, wanted 0: {open(program_out).read()}")
    print("ok: SIGTERM while connecting to a display that never answers: status 0")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["starts", "display_connects"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim")
    parser.add_argument("--starts", type=int, default=20)
    args = parser.parse_args()
    env = dict(os.environ)
    env.pop("ROUTE_ANNOUNCER_TRACE", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DISPLAY", None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    with tempfile.TemporaryDirectory(prefix="signal-at-start.") as work:
        env["XDG_RUNTIME_DIR"] = work
        if args.case == "starts":
            starts(args, env, work)
        else:
            display_connects(args, env, work)


if __name__ == "__main__":
    main()
