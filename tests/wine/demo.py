#!/usr/bin/env python3
"""route-announcer-demo.exe under Wine: the whole route on the demo board in
the program's own process, read from the board's transcript.

usage: demo.py CASE --wine-run PATH --prefix DIR --exe PATH [--sim PATH] [--make-voices PATH]

Cases:
  arguments  --help and --version to status 0; an option of sva7-sim's that has
          no meaning here, a folder of sounds that is not there, an unknown
          option: status 2 with the reason, before any window
  route   no sounds: the commands in order, status 0, one press a play, each
          held for the passenger's hold time
  sounds  the sample voices (one file made undecodable) through waveOut into a
          private PulseAudio's null sink: each play's files go to the device in
          order, each as long as libmpg123 (sva7-sim --check-sounds) decodes
          it; the broken one is reported and plays as silence; every end line
          comes after its audio
  no_device  Wine's audio drivers turned off: the caption and stderr say that
          sound cannot be played, and the route still runs, each file silent
          for its own time
  no_device_japanese  the same with a Japanese UI language: the caption and
          stderr in Japanese, the transcript in English
Exit 0 when the case holds, 1 when not, 77 when a tool it needs is missing.
"""
import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
import sva7_run  # noqa: E402
import sounds  # noqa: E402

ROUTE_LIMIT_S = 240  # against hangs only
# The passenger's press, as the board model holds it (sva7/board/board_model.h).
PASSENGER_HOLD_MS = 150
MS_PER_FILE = 1000
PLAY_RATE = 44100
# The ACM decoder against libmpg123: both trim by the LAME tag; a decoder that
# kept the encoder's delay and padding would be over 1000 samples long.
DECODER_SLACK = 576


class Failure(Exception):
    pass


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_demo(args, work, demo_args, env=None):
    transcript = os.path.join(work, "transcript.txt")
    cmd = [args.wine_run, "--prefix", args.prefix, args.exe, "--transcript",
           windows_path(transcript)] + demo_args
    with open(os.path.join(work, "demo.out"), "w") as out:
        try:
            done = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.STDOUT, timeout=ROUTE_LIMIT_S,
                                  env=dict(os.environ, WINE_RUN_TIMEOUT=str(ROUTE_LIMIT_S - 10),
                                           **(env or {})))
        except subprocess.TimeoutExpired:
            raise Failure("the route did not end")
    entries = sva7_run.read_transcript(transcript) if os.path.exists(transcript) else []
    run = sva7_run.Run(status=done.returncode, entries=entries)
    return run, open(os.path.join(work, "demo.out")).read()


def check_route(run, output):
    expected = sva7_run.route_commands(sva7_run.requested_stops(run.entries))
    if run.status != 0 or run.commands() != expected:
        raise Failure(f"status {run.status}, commands {run.commands()}, wanted {expected}\n{output}")


def check_presses(run):
    """One press a play, after its end line and before the next command, held PASSENGER_HOLD_MS."""
    presses, since_end, on_at, playing, first_at, again = 0, None, {}, False, None, 0
    last_on = None
    for e in run.entries:
        m = re.fullmatch(r"sensor ([12]) (on|off)", e.text) if e.arrow == sva7_run.TO_HOST else None
        if e.arrow == sva7_run.TO_BOARD:
            # The passenger presses again only when the program let a whole press go by
            # without a word, as a stalled program might on a busy machine.
            late = first_at is not None and e.ms - first_at >= PASSENGER_HOLD_MS
            if since_end is not None and (since_end == 0 or (since_end > 1 and not late)):
                raise Failure(f"{since_end} presses before {e.text!r} at {e.ms}")
            again += max(0, (since_end or 0) - 1)
            since_end, first_at = None, None
        elif e.arrow == sva7_run.NOTE and e.text.startswith("playing "):
            playing = True
        elif e.arrow == sva7_run.TO_HOST and e.text == "OK" and playing:
            playing, since_end = False, 0
        elif m and m[2] == "on":
            if since_end is None:
                raise Failure(f"a press at {e.ms} while no playback had ended")
            since_end += 1
            first_at = e.ms if first_at is None else first_at
            last_on = e.ms
            on_at[m[1]] = e.ms
        elif m and m[2] == "off":
            held = e.ms - on_at.pop(m[1])
            if held != PASSENGER_HOLD_MS:
                raise Failure(f"sensor {m[1]} held {held} ms at {e.ms}, not {PASSENGER_HOLD_MS}")
    # The last stop's press ends the route: a program slow to end (a busy machine) lets
    # a whole press go by without a word after it too, and the passenger presses again.
    if since_end is not None and since_end > 1:
        if last_on - first_at < PASSENGER_HOLD_MS:
            raise Failure(f"{since_end} presses within {last_on - first_at} ms after the last play")
        again += since_end - 1
    plays = len([c for c in run.commands() if c.startswith("PLAY ")])
    # Every play's end brings one press (the last stop's ends the route).
    presses = len([e for e in run.entries if e.arrow == sva7_run.TO_HOST
                   and re.fullmatch(r"sensor [12] on", e.text)]) - again
    if presses != plays:
        raise Failure(f"{presses} presses for {plays} plays")
    print(f"{presses} presses, one a play, each held {PASSENGER_HOLD_MS} ms"
          + (f"; {again} made again for a late program" if again else ""))


def case_route(args, work):
    # Files longer than the hold, so that each press has ended before the next play does.
    run, output = run_demo(args, work, ["--no-sounds", "--ms-per-file", "300", "--auto-delay", "50"])
    check_route(run, output)
    check_presses(run)


def case_sounds(args, work):
    sounds.need("espeak-ng", "lame", "pulseaudio")
    if not args.sim or not args.make_voices:
        raise Failure("--sim and --make-voices are needed")
    voices = os.path.join(work, "voices")
    subprocess.run([args.make_voices, voices], check=True, stdout=subprocess.DEVNULL)
    _, report, found = sounds.check_sounds(args.sim, voices)
    broken = "7ban.mp3"
    with open(os.path.join(voices, broken), "wb") as f:
        f.write(b"this is no sound file\n" * 40)
    server, address = sounds.start_sound_server(work)
    try:
        run, output = run_demo(args, work, ["--sounds", windows_path(voices), "--auto-delay", "20",
                                            "--ms-per-file", str(MS_PER_FILE)],
                               env={"PULSE_SERVER": address})
    finally:
        server.terminate()
        server.wait(10)
    check_route(run, output)
    notes = [e.text for e in run.entries if e.arrow == sva7_run.NOTE]
    if not any("heard through waveOut" in n for n in notes):
        raise Failure("no audio device: " + "; ".join(notes[:3]))
    if not any(n.startswith(broken + " cannot be played: ") for n in notes):
        raise Failure(f"{broken} was not reported: {notes}")
    submitted = [e for e in run.entries
                 if e.arrow == sva7_run.NOTE and e.text.startswith("to waveOut: ")]
    played = sounds.plays(run.entries)
    commands = [c[5:] for c in run.commands() if c.startswith("PLAY ")]
    if len(submitted) != len(commands) or len(played) != len(commands):
        raise Failure(f"{len(submitted)} plays to waveOut, {len(played)} ended, "
                      f"{len(commands)} sent")
    frames_total, worst = 0, 0
    for listed, note, play in zip(commands, submitted, played):
        names = [p.split(" ")[0] for p in note.text[len("to waveOut: "):].split(", ")]
        if names != listed.split(","):
            raise Failure(f"{note.text!r} for PLAY {listed}")
        audio_ms = 0
        for item in note.text[len("to waveOut: "):].split(", "):
            name, frames = item.split(" ")[0], int(item.split(" ")[1])
            if name == broken:
                want, slack = MS_PER_FILE * PLAY_RATE // 1000, 0
                if not item.endswith("frames of silence"):
                    raise Failure(f"{item!r}: not silence")
            else:
                _, rate, samples = found[name]
                want = (samples * PLAY_RATE + rate // 2) // rate
                slack = DECODER_SLACK * PLAY_RATE // rate
            worst = max(worst, abs(frames - want))
            if abs(frames - want) > slack:
                raise Failure(f"{name}: {frames} frames to waveOut, libmpg123 decodes {want}")
            frames_total += frames
            audio_ms += frames * 1000 // PLAY_RATE
        took = play["end"].ms - play["sent"].ms
        if took < audio_ms:
            raise Failure(f"PLAY {listed}: its end came {took} ms after it, its audio is {audio_ms} ms")
    print(f"{len(commands)} plays, {frames_total} frames to waveOut, each file within {worst} "
          "frames of libmpg123's length")


def case_arguments(args, work):
    def run(*argv):
        done = subprocess.run([args.wine_run, "--prefix", args.prefix, args.exe, *argv],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", timeout=120)
        return done.returncode, done.stdout.replace("\r", ""), done.stderr.replace("\r", "")

    status, out, _ = run("--help")
    if status != 0 or not out.startswith("usage: route-announcer-demo") or "--refuse" not in out:
        raise Failure(f"--help: status {status}:\n{out}")
    status, out, _ = run("--version")
    if status != 0 or not re.fullmatch(r"route-announcer-demo \d+\.\d+\.\d+\n", out):
        raise Failure(f"--version: status {status}: {out!r}")
    for argv, reason in [(["--link", "x"], "--link has no meaning for the demo board"),
                         (["--sounds", windows_path(os.path.join(work, "none"))], "is not a folder"),
                         (["--no-such-option"], "--no-such-option")]:
        status, _, err = run(*argv)
        if status != 2 or reason not in err.splitlines()[0]:
            raise Failure(f"{argv}: status {status}: {err}")


# The caption's end when there are sounds to play and nothing to play them on, a word of it
# to find the window by, and the start of the line on stderr, in English and in Japanese.
SILENT = {
    "english": ("(demo: no board, the PC plays it; no sound: no audio device)", "no sound",
                "route-announcer-demo: sound cannot be played: no audio device (waveOutOpen "),
    "japanese": ("(デモ: ボードなし、PC が再生します。オーディオデバイスがないため音は出ません)",
                 "音は出ません",
                 "route-announcer-demo: 音を再生できません: オーディオデバイスがありません "
                 "(waveOutOpen "),
}
# Every audio driver of Wine's left unloaded: waveOut then has no device.
NO_AUDIO = {"WINEDLLOVERRIDES": "winepulse.drv,winealsa.drv,wineoss.drv,winecoreaudio.drv=d"}


def xvfb(work):
    """An X display of this case's own, where its window's caption is read."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten",
                               "tcp", "-screen", "0", "1024x768x24"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while select.select([read_end], [], [], 30)[0] and not number.endswith(b"\n"):
        number += os.read(read_end, 16) or b"\n"
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise Failure("Xvfb gave no display")
    return server, ":" + number.decode().strip()


def case_no_device(args, work, language="english"):
    sounds.need("Xvfb", "xdotool")
    caption_end, caption_word, notice = SILENT[language]
    voices = os.path.join(work, "voices")  # no files: each plays as --ms-per-file of silence
    os.mkdir(voices)
    server, display = xvfb(work)
    env = dict(os.environ, DISPLAY=display, WINE_RUN_TIMEOUT=str(ROUTE_LIMIT_S - 10), **NO_AUDIO)
    if language == "japanese":
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(name, None)
        env["LANG"] = "ja_JP.UTF-8"
    transcript = os.path.join(work, "transcript.txt")
    try:
        with open(os.path.join(work, "demo.err"), "w") as err:
            demo = subprocess.Popen([args.wine_run, "--prefix", args.prefix, args.exe,
                                     "--transcript", windows_path(transcript), "--sounds",
                                     windows_path(voices), "--ms-per-file", "300",
                                     "--auto-delay", "20"],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err, env=env)
            caption, deadline = None, time.monotonic() + ROUTE_LIMIT_S
            while caption is None and demo.poll() is None and time.monotonic() < deadline:
                found = subprocess.run(["xdotool", "search", "--name", caption_word], env=env,
                                       capture_output=True, text=True).stdout.split()
                if found:
                    caption = subprocess.run(["xdotool", "getwindowname", found[0]], env=env,
                                             capture_output=True, text=True).stdout.strip()
                else:
                    time.sleep(0.2)
            status = demo.wait(max(1, deadline - time.monotonic()))
    finally:
        server.kill()
        server.wait()
    stderr = open(os.path.join(work, "demo.err"), encoding="utf-8", errors="replace").read().replace("\r", "")
    if caption is None or not caption.endswith(caption_end):
        raise Failure(f"caption {caption!r}, wanted one ending {caption_end!r}\n{stderr}")
    said = [line for line in stderr.splitlines() if line.startswith(notice)]
    if len(said) != 1:
        raise Failure(f"stderr says it {len(said)} times:\n{stderr}")
    run = sva7_run.Run(status=status, entries=sva7_run.read_transcript(transcript))
    # The transcript is the line's record, in English whatever the user's language.
    where = [e.text for e in run.entries if e.arrow == sva7_run.NOTE
             and e.text.startswith("sounds from ") and ", no audio device (waveOutOpen " in e.text]
    if len(where) != 1:
        raise Failure(f"the transcript says {len(where)} times where the sounds go")
    check_route(run, stderr)
    silent = [e for e in run.entries if e.arrow == sva7_run.NOTE and e.text.startswith("silently: ")]
    plays = [c for c in run.commands() if c.startswith("PLAY ")]
    if len(silent) != len(plays):
        raise Failure(f"{len(silent)} silent plays for {len(plays)} PLAY commands")
    print(f"caption {caption!r}; {len(plays)} plays, each silent")


CASES = {"arguments": case_arguments, "route": case_route, "sounds": case_sounds,
         "no_device": case_no_device,
         "no_device_japanese": lambda args, work: case_no_device(args, work, "japanese")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sim")
    parser.add_argument("--make-voices")
    args = parser.parse_args()
    if shutil.which("wine") is None:
        print("skipped: wine is not installed")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix=f"demo-{args.case}.") as work:
        try:
            CASES[args.case](args, work)
        except Failure as failure:
            print(f"FAIL ({args.case}): {failure}")
            sys.exit(1)
    print(f"ok ({args.case})")


if __name__ == "__main__":
    main()
