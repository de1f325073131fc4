#!/usr/bin/env python3
"""Types commands at an interactive cmd under Wine, as a user does, each once
the prompt has come back, and prints what came between one prompt and the
next:

  interactive_cmd.py FOLDER SECONDS -- WINE64 cmd /k cd /d FOLDER <<< COMMANDS

FOLDER is the Windows folder that cmd is in, so that its prompt is FOLDER>;
the commands are read from standard input, one a line. For each it prints
"== COMMAND", then the lines that came after it up to the next prompt. Ends
with cmd's status, or 1 when a prompt did not come within SECONDS."""

import fcntl
import os
import pty
import re
import select
import struct
import sys
import termios
import time
import tty

ESCAPE = re.compile(rb"\x1b(\[[0-9;?]*[a-zA-Z]|\][^\x07]*\x07)")


def main():
    folder, seconds = sys.argv[1], float(sys.argv[2])
    program = sys.argv[sys.argv.index("--") + 1 :]
    commands = [line.rstrip("\n") for line in sys.stdin if line.strip()]
    prompt = (folder + ">").encode()
    pid, fd = pty.fork()
    if pid == 0:
        # Raw from the start, as the console sets it: no typed line is cooked or echoed twice;
        # wide enough for the longest line.
        tty.setraw(0)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        os.execvp(program[0], program)
    output = b""
    deadline = time.monotonic() + seconds

    def until_prompt():
        nonlocal output
        while not ESCAPE.sub(b"", output).replace(b"\r", b"").endswith(prompt):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    return False
                if not data:
                    return False
                output += data
        return True

    transcript = []
    for command in commands + ["exit"]:
        if not until_prompt():
            print(ESCAPE.sub(b"", output).decode(errors="replace"))
            print("interactive_cmd: no prompt", file=sys.stderr)
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            return 1
        text = ESCAPE.sub(b"", output).replace(b"\r", b"").decode(errors="replace")
        if transcript:
            # What came after the command's own echo, up to this prompt.
            transcript[-1][1].extend(text[: -len(prompt)].splitlines()[1:])
        output = b""
        deadline = time.monotonic() + seconds
        if command != "exit":
            transcript.append((command, []))
        os.write(fd, command.encode() + b"\r")
    for command, lines in transcript:
        print("== " + command)
        for line in lines:
            print(line)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
