#!/usr/bin/env python3
"""sva7-sim and the files it is given: FIFOs and devices for its sound files,
--transcript and --audio-out wav:, a transcript that cannot be written, a
second simulator on the same --link, and --check-sounds under a memory limit.
Each case ends the simulator by SIGTERM or sees it end by itself; none waits
on a clock for a result.

usage: sim_files.py SIM

Exit 0 when every case holds, 1 when not.
"""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

# Against hangs only: every case ends well before this.
HANG_S = 20


class Failure(Exception):
    pass


def expect(condition, what, detail=""):
    if not condition:
        raise Failure(what + (": " + detail if detail else ""))


def wait_for(predicate, what):
    deadline = time.monotonic() + HANG_S
    while not predicate():
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.01)


class Sim:
    """sva7-sim in the background, its stdout and stderr in files."""

    def __init__(self, sim, work, *args):
        self.out = os.path.join(work, "sim.out")
        self.err = os.path.join(work, "sim.err")
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.proc = subprocess.Popen([sim, *args], stdout=out, stderr=err,
                                         stdin=subprocess.DEVNULL)

    def started(self):
        return open(self.out).read().startswith("COM3_DEVICE=")

    def wait_started(self):
        wait_for(lambda: self.started() or self.proc.poll() is not None, "COM3_DEVICE=")
        expect(self.started(), "the simulator did not start", self.stderr())

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.finish()

    def finish(self):
        try:
            return self.proc.wait(timeout=HANG_S)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure("the simulator did not end: " + self.stderr())

    def stderr(self):
        return open(self.err).read()


def run(sim, *args, limit_kib=None):
    """Runs the simulator to its end: (status, stdout + stderr)."""
    command = [sim, *args]
    if limit_kib is not None:
        command = ["sh", "-c", f'ulimit -v {limit_kib} && exec "$@"', "sh", *command]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=HANG_S,
                              stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise Failure("the simulator hung: " + " ".join(args))
    return done.returncode, done.stdout + done.stderr


def transcript_fifo_without_reader(sim, work):
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    link = os.path.join(work, "COM3")
    status, text = run(sim, "--link", link, "--transcript", fifo)
    expect(status == 1, "a FIFO without a reader was taken as the transcript", text)
    expect(f"--transcript: {fifo} is a FIFO that nobody reads" in text, "no reason given", text)
    expect(not os.path.lexists(link), "link left behind")


def transcript_fifo_never_read(sim, work):
    """A reader that opens the FIFO but never reads: SIGTERM still ends the
    simulator, blocked as it is on the full FIFO, and its link goes."""
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        filled = 0
        try:
            while True:
                filled += os.write(reader, b"x" * 4096)
        except BlockingIOError:
            pass
        link = os.path.join(work, "COM3")
        board = Sim(sim, work, "--link", link, "--transcript", fifo)
        board.wait_started()
        expect(os.path.islink(link), "no link")
        status = board.stop()
        expect(status == 0, f"status {status} after SIGTERM", board.stderr())
        expect(not os.path.lexists(link), "link left behind")
        # Nothing of the transcript went in: the FIFO holds only what was put there.
        held = 0
        try:
            while True:
                chunk = os.read(reader, 65536)
                if not chunk:
                    break
                held += len(chunk)
        except BlockingIOError:
            pass
        expect(held == filled, f"the FIFO holds {held} bytes, not {filled}")
    finally:
        os.close(reader)


def transcript_fifo_read(sim, work):
    """A FIFO that is read gets the transcript as a stream."""
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        board = Sim(sim, work, "--link", os.path.join(work, "COM3"), "--transcript", fifo)
        board.wait_started()
        board.stop()
        text = b""
        try:
            while True:
                chunk = os.read(reader, 65536)
                if not chunk:
                    break
                text += chunk
        except BlockingIOError:
            pass
        expect(b"board ready on" in text and b"stopped by" in text, "no transcript", repr(text))
    finally:
        os.close(reader)


def transcript_dev_full(sim, work):
    board = Sim(sim, work, "--link", os.path.join(work, "COM3"), "--transcript", "/dev/full")
    board.wait_started()
    status = board.stop()
    errors = [line for line in board.stderr().splitlines() if "cannot write /dev/full" in line]
    expect(status == 1, f"status {status} with a transcript that was lost", board.stderr())
    expect(len(errors) == 1, f"{len(errors)} lines on the lost transcript", board.stderr())
    expect("No space left on device" in errors[0], "no reason", errors[0])


def audio_out_fifo(sim, work):
    fifo = os.path.join(work, "out.wav")
    os.mkfifo(fifo)
    sounds = os.path.join(work, "sounds")
    os.mkdir(sounds)
    link = os.path.join(work, "COM3")
    status, text = run(sim, "--link", link, "--sounds", sounds, "--audio-out", "wav:" + fifo)
    expect(status == 1, "a FIFO was taken for --audio-out wav:", text)
    expect(f"--audio-out: {fifo} is not a regular file" in text, "no reason given", text)
    expect(not os.path.lexists(link), "link left behind")


def sound_fifo(sim, work):
    sounds = os.path.join(work, "sounds")
    os.mkdir(sounds)
    os.mkfifo(os.path.join(sounds, "annai.mp3"))
    status, text = run(sim, "--check-sounds", sounds)
    expect(status == 1, "--check-sounds passed a FIFO", text)
    expect("  annai.mp3     unusable  not a file\n" in text, "the FIFO is not named", text)


def big_wav(path, seconds):
    """A legal 16-bit stereo WAV at 44100 Hz of silence, sparse on disk."""
    data = seconds * 44100 * 4
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) + b"data" +
                struct.pack("<I", data))
        f.truncate(44 + data)


def check_sounds_memory_limit(sim, work):
    """590 s of audio does not fit in 100 MB: the file is called unusable, and
    the check ends as for any bad file, without an abort."""
    if os.environ.get("E2E_SANITIZED"):
        print("(sanitized build: a memory limit keeps the sanitizer from starting; left out)")
        return
    sounds = os.path.join(work, "sounds")
    os.mkdir(sounds)
    big_wav(os.path.join(sounds, "annai.mp3"), 590)
    status, text = run(sim, "--check-sounds", sounds, limit_kib=100000)
    expect(status == 1, f"status {status} under a memory limit", text)
    expect("  annai.mp3     unusable  too large for the memory there is\n" in text,
           "the file is not called too large", text)


def second_on_explicit_link(sim, work):
    link = os.path.join(work, "COM3")
    first = Sim(sim, work, "--link", link)
    first.wait_started()
    target = os.readlink(link)
    status, text = run(sim, "--link", link)
    expect(status == 1, "a second simulator took the link", text)
    expect(f"another sva7-sim (pid {first.proc.pid}) is using {link}" in text,
           "the second does not name the first", text)
    expect(os.readlink(link) == target, "the first one's link changed")
    expect(first.proc.poll() is None, "the first simulator ended")
    first.stop()
    expect(not os.path.lexists(link), "link left behind")
    expect(not os.path.lexists(link + ".lock"), "lock file left beside an explicit link")
    # Free again once the first has gone.
    again = Sim(sim, work, "--link", link)
    again.wait_started()
    again.stop()


CASES = [transcript_fifo_without_reader, transcript_fifo_never_read, transcript_fifo_read,
         transcript_dev_full, audio_out_fifo, sound_fifo, check_sounds_memory_limit,
         second_on_explicit_link]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    sim = sys.argv[1]
    failed = 0
    for case in CASES:
        with tempfile.TemporaryDirectory(prefix="sim-files.") as work:
            try:
                case(sim, work)
                print(f"ok   {case.__name__}")
            except Failure as failure:
                failed += 1
                print(f"FAIL {case.__name__}: {failure}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
