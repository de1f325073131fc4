#!/usr/bin/env python3
"""sva7-sim with real sound files: lengths measured independently with sox,
--check-sounds, and whole routes of the real program whose audio is written
to a WAV file and read back.

usage: sounds.py CASE --sim PATH [--program PATH] [--make-voices PATH]

Exit 0 when the case holds, 1 when not, 77 when a tool it needs is missing.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sva7_run  # noqa: E402

SKIP = 77
OUTPUT_RATE = 44100
ROUTE_LIMIT_S = 150  # against hangs only
# sox reads MP3 through libmad and trims it by the LAME tag, landing a few
# samples short (3 to 22 for the sample voices); a decoder that kept the
# encoder's delay and padding would be over 1000 samples long.
SOX_MP3_SLACK = 576

CHECK_LINE = re.compile(r"^  (\S+\.mp3) +ok  (\d+)\.(\d{3}) s +(MP3|WAV), (\d+) Hz, .*, (\d+) samples")


class Failure(Exception):
    pass


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            sys.exit(SKIP)


def soxi_samples(path):
    return int(subprocess.run(["soxi", "-s", path], check=True, capture_output=True,
                              text=True).stdout)


def check_sounds(sim, folder):
    """--check-sounds: (exit status, report, {name: (ms, rate, samples)})."""
    done = subprocess.run([sim, "--check-sounds", folder], capture_output=True, text=True)
    found = {}
    for line in done.stdout.splitlines():
        m = CHECK_LINE.match(line)
        if m:
            found[m[1]] = (int(m[2]) * 1000 + int(m[3]), int(m[5]), int(m[6]))
    return done.returncode, done.stdout + done.stderr, found


def route_files():
    names = []
    for play in ["PLAY annai.mp3", "PLAY tomari.mp3"] + [
            "PLAY " + list for list in sva7_run.stop_lists()]:
        for name in play[5:].split(","):
            if name not in names:
                names.append(name)
    return names


def write_constant_wav(path, frames, value):
    """Mono 16-bit WAV at the output rate whose every sample is `value`."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(OUTPUT_RATE)
        w.writeframes(struct.pack("<h", value) * frames)


def wav_runs(path):
    """The output WAV as runs of one left-channel value: [(value, frames)]."""
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, OUTPUT_RATE):
            raise Failure(f"output WAV is {w.getparams()}")
        data = w.readframes(w.getnframes())
    left = struct.unpack(f"<{len(data) // 2}h", data)[0::2]
    runs = []
    for value in left:
        if runs and runs[-1][0] == value:
            runs[-1][1] += 1
        else:
            runs.append([value, 1])
    return [tuple(r) for r in runs]


def plays(entries):
    """Each accepted PLAY's list and entry with its "playing ..." note and its end line."""
    out = []
    pending = None
    for e in entries:
        if e.arrow == sva7_run.TO_BOARD and e.text.startswith("PLAY "):
            pending = {"list": e.text[5:], "sent": e, "note": None, "end": None}
        elif pending and e.arrow == sva7_run.NOTE and e.text.startswith("playing "):
            pending["note"] = e
        elif pending and pending["note"] and e.arrow == sva7_run.TO_HOST and e.text == "OK":
            pending["end"] = e
            out.append(pending)
            pending = None
    return out


def note_ms(text):
    m = re.search(r", (\d+)\.(\d{3}) s$", text)
    return int(m[1]) * 1000 + int(m[2])


def run_route(args, sim_args):
    with sva7_run.Session(args.program, args.sim, sim_args) as s:
        s.start()
        run = s.finish(ROUTE_LIMIT_S)
        sim_out = open(os.path.join(s.work.name, "sim.out")).read()
    if run is None:
        raise Failure("the route did not end")
    return run, sim_out


def check_route_commands(run):
    expected = sva7_run.route_commands(sva7_run.requested_stops(run.entries))
    print(run.retries, end="")
    if run.status != 0 or run.judged != expected:
        raise Failure(f"status {run.status}, commands {run.judged}, wanted {expected}")


def check_end_times(run, file_ms, ms_per_file=None):
    """Every end line comes when its files have played, not before, and, given the route's
    --ms-per-file well above every file's length, not at --ms-per-file.

    A late end is bounded only by the time --ms-per-file would have given, never by a slack of
    real time, so a loaded machine cannot fail the case. The time runs from the PLAY's arrival,
    when these routes' board starts playing; the note is written when the board's answer goes
    out, which may be a millisecond later."""
    found = plays(run.entries)
    if len(found) != len([c for c in run.commands() if c.startswith("PLAY ")]):
        raise Failure(f"{len(found)} plays ended in the transcript")
    for p in found:
        names = p["list"].split(",")
        want = sum(file_ms[name] for name in names)
        said = note_ms(p["note"].text)
        took = p["end"].ms - p["sent"].ms
        late = ms_per_file is not None and took >= len(names) * ms_per_file
        if said != want or took < want or late:
            raise Failure(f"{p['list']}: note says {said} ms, files {want} ms, end after {took} ms")


# --- Cases --------------------------------------------------------------------

def case_durations(args, work):
    """The sample voices and a tone: the decoder's lengths against sox's."""
    need("espeak-ng", "lame", "sox", "soxi")
    voices, spoken = os.path.join(work, "voices"), os.path.join(work, "spoken")
    subprocess.run([args.make_voices, voices], check=True,
                   env=dict(os.environ, SAMPLE_VOICES_WAV=spoken), stdout=subprocess.DEVNULL)
    status, report, found = check_sounds(args.sim, voices)
    if status != 0 or sorted(found) != sorted(route_files()):
        raise Failure(f"--check-sounds said {status}:\n{report}")
    for name, (ms, rate, samples) in found.items():
        source = soxi_samples(os.path.join(spoken, name[:-4] + ".wav"))
        encoded = soxi_samples(os.path.join(voices, name))
        print(f"{name:13} decoder {samples:6} samples {ms:5} ms   sox: spoken WAV {source:6}, "
              f"MP3 {encoded:6}")
        # Gapless decoding gives back exactly what was encoded.
        if samples != source or abs(encoded - samples) > SOX_MP3_SLACK:
            raise Failure(f"{name}: decoder {samples}, sox {source} (WAV) and {encoded} (MP3)")
        if ms != round(samples * 1000 / rate):
            raise Failure(f"{name}: {ms} ms for {samples} samples at {rate} Hz")

    # A tone of exactly 0.5 s, encoded at the output rate with lame's defaults.
    tone_dir = os.path.join(work, "tone")
    os.mkdir(tone_dir)
    tone = os.path.join(work, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "0.5",
                    "sine", "440"], check=True)
    subprocess.run(["lame", "--quiet", tone, os.path.join(tone_dir, "annai.mp3")], check=True)
    _, report, found = check_sounds(args.sim, tone_dir)
    if found.get("annai.mp3") != (500, 44100, soxi_samples(tone)):
        raise Failure(f"tone of {soxi_samples(tone)} samples:\n{report}")


def case_check_sounds(args, work):
    """--check-sounds on a complete folder, then with a file missing and one not audio."""
    folder = os.path.join(work, "sounds")
    os.mkdir(folder)
    for i, name in enumerate(route_files()):
        write_constant_wav(os.path.join(folder, name), 441 * (i + 1), 1000)
    status, report, found = check_sounds(args.sim, folder)
    if status != 0 or "Whole route: " not in report or len(found) != len(route_files()):
        raise Failure(f"complete folder, status {status}:\n{report}")

    os.remove(os.path.join(folder, "8ban.mp3"))
    status, report, _ = check_sounds(args.sim, folder)
    if status != 1 or "  8ban.mp3      missing   no such file" not in report \
            or "(cannot play 8ban.mp3)" not in report:
        raise Failure(f"8ban.mp3 missing, status {status}:\n{report}")

    with open(os.path.join(folder, "8ban.mp3"), "w") as f:
        f.write("this is not audio\n" * 100)
    status, report, _ = check_sounds(args.sim, folder)
    if status != 1 or "  8ban.mp3      unusable  not MP3 or WAV audio" not in report:
        raise Failure(f"8ban.mp3 not audio, status {status}:\n{report}")

    done = subprocess.run([args.sim, "--check-sounds", os.path.join(work, "none")],
                          capture_output=True, text=True)
    if done.returncode != 1 or "is not a folder" not in done.stderr:
        raise Failure(f"no folder: {done.returncode} {done.stderr}")


def constant_sounds(folder, missing=()):
    """Each route file a constant value of its own and a length of its own."""
    os.mkdir(folder)
    files = {}
    for i, name in enumerate(route_files()):
        value, frames = 1000 * (i + 1), 441 * (6 + 3 * i)  # 60 ms, 90 ms, ...
        files[name] = (value, frames)
        if name not in missing:
            write_constant_wav(os.path.join(folder, name), frames, value)
    return files


def expected_runs(run, files, silence_frames, missing=()):
    want = []
    for command in run.commands():
        if command.startswith("PLAY "):
            for name in command[5:].split(","):
                value, frames = (0, silence_frames) if name in missing else files[name]
                if want and want[-1][0] == value:
                    want[-1][1] += frames
                else:
                    want.append([value, frames])
    return [tuple(r) for r in want]


def case_route_wav(args, work, missing=()):
    """A whole route into a WAV: every file in the order played, each its own length."""
    folder = os.path.join(work, "sounds")
    files = constant_sounds(folder, missing)
    out = os.path.join(work, "out.wav")
    silence_ms = 120
    # With files missing, --ms-per-file is their silence and not far above the files' lengths.
    ms_per_file = silence_ms if missing else 10000
    run, sim_out = run_route(args, [
        "--auto", "--auto-hold", "command", "--auto-delay", "5", "--ms-per-file", str(ms_per_file),
        "--sounds", folder, "--audio-out", "wav:" + out])
    check_route_commands(run)
    file_ms = {name: (silence_ms if name in missing else round(frames * 1000 / OUTPUT_RATE))
               for name, (_, frames) in files.items()}
    check_end_times(run, file_ms, None if missing else ms_per_file)
    got = wav_runs(out)
    want = expected_runs(run, files, silence_ms * OUTPUT_RATE // 1000, missing)
    if got != want:
        raise Failure(f"output WAV runs (value, frames):\n{got}\nwanted\n{want}")
    notes = [e.text for e in run.entries if e.arrow == sva7_run.NOTE]
    for name in missing:
        said = [n for n in notes if n.startswith(f"{name} cannot be played: no such file (")
                and n.endswith(", 0.120 s of silence instead")]
        plays_of = sum(c.count(name) for c in run.commands())
        if len(said) != len([c for c in run.commands() if name in c]) or plays_of == 0:
            raise Failure(f"notes on {name}: {said}")
    print(f"{len(got)} runs in the output WAV as wanted; sim said: {sim_out.strip()}")


def write_wav_after_empty_chunks(path, empty_chunks):
    """A WAV of 100 ms whose fmt and data chunks follow `empty_chunks` chunks
    of no bytes (a run of zeros), written sparse."""
    frames = 4410
    fmt = struct.pack("<HHIIHH", 1, 1, OUTPUT_RATE, OUTPUT_RATE * 2, 2, 16)
    tail = (b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", frames * 2)
            + struct.pack("<h", 1000) * frames)
    padding = empty_chunks * 8
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", (4 + padding + len(tail)) & 0xFFFFFFFF) + b"WAVE")
        f.truncate(12 + padding)
        f.seek(12 + padding)
        f.write(tail)


def case_hostile_wav(args, work):
    """A WAV with 31 million empty chunks before its fmt chunk: --check-sounds calls it
    unusable, and the board, at the play that names it, says the same and plays silence."""
    folder = os.path.join(work, "sounds")
    constant_sounds(folder, missing=("annai.mp3",))
    write_wav_after_empty_chunks(os.path.join(folder, "annai.wav"), 31 << 20)
    why = "WAV with more than 64 chunks before its audio, which is not read"
    status, report, _ = check_sounds(args.sim, folder)
    if status != 1 or f"  annai.mp3     unusable  {why}\n" not in report:
        raise Failure(f"--check-sounds, status {status}:\n{report}")
    run, _ = run_route(args, ["--auto", "--auto-hold", "command", "--auto-delay", "5",
                              "--ms-per-file", "300", "--sounds", folder, "--audio-out", "null"])
    check_route_commands(run)
    notes = [e.text for e in run.entries if e.arrow == sva7_run.NOTE]
    wav = os.path.join(folder, "annai.wav")
    said = [n for n in notes
            if n == f"annai.mp3 cannot be played: {why} ({wav}), 0.300 s of silence instead"]
    if len(said) != 1:
        raise Failure(f"the board's notes: {notes}")
    print(f"--check-sounds and the board agree: {why}")


def case_missing_refuse(args, work):
    """--missing refuse:7: the play with the missing file is refused, each of its six attempts."""
    folder = os.path.join(work, "sounds")
    constant_sounds(folder, missing=("6ban.mp3",))
    with sva7_run.Session(args.program, args.sim, [
            "--auto", "--auto-hold", "command", "--auto-delay", "5", "--sounds", folder,
            "--missing", "refuse:7",
            "--audio-out", "null"]) as s:
        s.start()
        stop6 = "PLAY " + sva7_run.stop_list(6)

        def six_refusals(entries):
            return sum(1 for e in entries if e.text == "ERROR 7") >= 6

        refused = s.wait_for(six_refusals, ROUTE_LIMIT_S)
        # The program now shows its play failure box; offscreen nobody closes it.
        if s.alive():
            s.terminate()
        s.finish(30)
        entries = s.entries()
    if not refused:
        raise Failure("no six refusals")
    answers = []
    for i, e in enumerate(entries):
        if e.arrow == sva7_run.TO_BOARD and e.text == stop6:
            answers.append(next(x.text for x in entries[i + 1:] if x.arrow == sva7_run.TO_HOST
                                and not x.text.startswith("sensor")))
    reasons = [e.text for e in entries if e.arrow == sva7_run.NOTE and
               e.text.startswith("6ban.mp3 cannot be played: no such file (") and
               e.text.endswith("so the play is refused")]
    if answers != ["ERROR 7"] * 6 or len(reasons) != 6:
        raise Failure(f"answers to {stop6}: {answers}; reasons {reasons}")


def case_route_voices(args, work):
    """The sample voices over a whole route, into a WAV: its length is the sum of the files'."""
    need("espeak-ng", "lame")
    voices = os.path.join(work, "voices")
    subprocess.run([args.make_voices, voices], check=True, stdout=subprocess.DEVNULL)
    _, report, found = check_sounds(args.sim, voices)
    out = os.path.join(work, "out.wav")
    run, _ = run_route(args, ["--auto", "--auto-hold", "command", "--auto-delay", "5",
                              "--ms-per-file", "10000", "--sounds", voices,
                              "--audio-out", "wav:" + out])
    check_route_commands(run)
    check_end_times(run, {name: ms for name, (ms, _, _) in found.items()}, 10000)
    want = 0
    for command in run.commands():
        if command.startswith("PLAY "):
            for name in command[5:].split(","):
                _, rate, samples = found[name]
                want += (samples * OUTPUT_RATE + rate // 2) // rate
    with wave.open(out, "rb") as w:
        got = w.getnframes()
    if got != want:
        raise Failure(f"output WAV has {got} frames, the files played {want}")
    print(f"{got} frames ({got / OUTPUT_RATE:.3f} s) as the files played")


def case_no_server(args, work):
    """--audio-out default with no sound server: one line on stderr, and the route still runs."""
    folder = os.path.join(work, "sounds")
    constant_sounds(folder)
    # The simulator takes this environment; PULSE_SERVER names a server that is not there.
    os.environ["PULSE_SERVER"] = "unix:" + os.path.join(work, "no-server")
    with sva7_run.Session(args.program, args.sim, [
            "--auto", "--auto-hold", "command", "--auto-delay", "5", "--sounds", folder]) as s:
        s.start()
        run = s.finish(ROUTE_LIMIT_S)
        sim_out = open(os.path.join(s.work.name, "sim.out")).read()
    if run is None:
        raise Failure("the route did not end")
    check_route_commands(run)
    lines = [line for line in sim_out.splitlines() if "sound server" in line]
    if len(lines) != 1 or "so the board plays silently" not in lines[0]:
        raise Failure(f"simulator said: {sim_out}")


def start_sound_server(work):
    """A private PulseAudio with a null sink, which plays in real time into nothing."""
    need("pulseaudio")
    home = os.path.join(work, "pulse-home")
    os.mkdir(home)
    socket = os.path.join(home, "native")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home)
    env.pop("DISPLAY", None)
    log = open(os.path.join(work, "pulseaudio.log"), "w")
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--disable-shm=yes", "-L", "module-null-sink",
         "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1"],
        env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while not os.path.exists(socket):
        if server.poll() is not None or time.monotonic() > deadline:
            server.kill()
            raise Failure("pulseaudio did not start: " + open(log.name).read())
        time.sleep(0.02)
    return server, "unix:" + socket


def case_sound_server(args, work):
    """Through a real sound server: each end line waits until the audio has been played."""
    server, address = start_sound_server(work)
    try:
        folder = os.path.join(work, "sounds")
        files = constant_sounds(folder)
        os.environ["PULSE_SERVER"] = address
        run, sim_out = run_route(args, ["--auto", "--auto-hold", "command", "--auto-delay", "5",
                                        "--ms-per-file", "10000", "--sounds", folder])
    finally:
        server.terminate()
        server.wait()
    if "sound server" in sim_out:
        raise Failure(f"simulator said: {sim_out}")
    check_route_commands(run)
    file_ms = {name: round(frames * 1000 / OUTPUT_RATE) for name, (_, frames) in files.items()}
    check_end_times(run, file_ms, 10000)
    played = re.compile(r"^audio played to its end after (\d+)\.(\d{3}) s \(its files (\d+)\.(\d{3}) s\)$")
    heard = []
    for i, e in enumerate(run.entries):
        m = played.match(e.text) if e.arrow == sva7_run.NOTE else None
        if m:
            took, own = int(m[1]) * 1000 + int(m[2]), int(m[3]) * 1000 + int(m[4])
            # Stamps are whole milliseconds of one clock: at most 1 ms is lost.
            if took < own - 1:
                raise Failure(f"{e.text}: played faster than its files last")
            later = [x for x in run.entries[i + 1:] if x.arrow == sva7_run.TO_HOST]
            if not later or later[0].text != "OK":
                raise Failure(f"{e.text}: not followed by the end line")
            heard.append(took - own)
    plays_sent = len([c for c in run.commands() if c.startswith("PLAY ")])
    if len(heard) != plays_sent:
        raise Failure(f"{len(heard)} plays heard to their end, {plays_sent} sent")
    print(f"{len(heard)} plays; the server took {min(heard)} to {max(heard)} ms beyond the files: {heard}")


def case_server_lost(args, work):
    """The sound server ends in the middle of a route: one line, and the route still runs."""
    server, address = start_sound_server(work)
    folder = os.path.join(work, "sounds")
    constant_sounds(folder)
    os.environ["PULSE_SERVER"] = address
    try:
        with sva7_run.Session(args.program, args.sim, [
                "--auto", "--auto-hold", "command", "--auto-delay", "5", "--sounds", folder]) as s:
            s.start()

            def three_heard(entries):
                return sum(1 for e in entries if e.text.startswith("audio played")) >= 3

            heard = s.wait_for(three_heard, ROUTE_LIMIT_S)
            server.kill()
            server.wait()
            run = s.finish(ROUTE_LIMIT_S)
            sim_out = open(os.path.join(s.work.name, "sim.out")).read()
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    if not heard or run is None:
        raise Failure("no three plays heard" if not heard else "the route did not end")
    check_route_commands(run)
    lines = [line for line in sim_out.splitlines() if "sound server" in line]
    if len(lines) != 1 or "went away" not in lines[0]:
        raise Failure(f"simulator said: {sim_out}")


CASES = {
    "sound_server": case_sound_server,
    "server_lost": case_server_lost,
    "durations": case_durations,
    "check_sounds": case_check_sounds,
    "hostile_wav": case_hostile_wav,
    "route_wav": case_route_wav,
    "missing_silence": lambda args, work: case_route_wav(args, work, missing=("6ban.mp3",)),
    "missing_refuse": case_missing_refuse,
    "route_voices": case_route_voices,
    "no_server": case_no_server,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--sim", required=True)
    parser.add_argument("--program")
    parser.add_argument("--make-voices")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix=f"sounds-{args.case}.") as work:
        try:
            CASES[args.case](args, work)
        except Failure as failure:
            print(f"FAIL ({args.case}): {failure}")
            sys.exit(1)
    print(f"ok ({args.case})")


if __name__ == "__main__":
    main()
