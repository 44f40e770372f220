#!/usr/bin/env python3
"""Runs a program with its standard input and output on a pseudo-terminal or
not, as a person at a terminal, a shell redirection or a pipe would give them,
and reports what it did.

    run_on_terminal.py [--expect "STATUS WAITED"] STDIN STDOUT -- COMMAND...

STDIN is "tty" (the terminal) or "null" (/dev/null); STDOUT is "tty" or the
path of a file to write it to. Standard error is left as it is. When the
program asks "Press any key to continue" on the terminal, the script notes
whether it is still running (it waits for the key) and then presses Enter.

Prints one line "STATUS WAITED" (the exit status, or "hung" when the program
neither ended nor asked for a key; WAITED 1 when it was running when it asked),
then what the program wrote to its standard output, line ends as written to a
file. With --expect, the script's own exit status is 0 when that line is the
one given and 1 otherwise, so it can stand as a test by itself.
"""
import os
import pty
import select
import subprocess
import sys
import time

PROMPT = b"Press any key to continue"
# Only a program that hangs meets this bound: a run that works ends, or asks
# for its key, long before (the sanitizers and an emulator included).
HANG_BOUND = 120.0


def main():
    args = sys.argv[1:]
    expect = None
    if args[:1] == ["--expect"] and len(args) > 1:
        expect, args = args[1], args[2:]
    if len(args) < 4 or args[2] != "--":
        sys.exit(__doc__)
    stdin_kind, stdout_kind, command = args[0], args[1], args[3:]
    master, slave = pty.openpty()
    stdin = slave if stdin_kind == "tty" else open(os.devnull, "rb")
    stdout = slave if stdout_kind == "tty" else open(stdout_kind, "wb")
    env = dict(os.environ, LC_ALL="C")  # the usage text's GBK bytes unchanged
    proc = subprocess.Popen(command, stdin=stdin, stdout=stdout, env=env, start_new_session=True)
    os.close(slave)
    for f in (stdin, stdout):
        if not isinstance(f, int):
            f.close()

    seen = b""
    waited = 0
    pressed = False
    closed = False
    deadline = time.monotonic() + HANG_BOUND
    status = None
    while True:
        ready = False
        if closed:
            time.sleep(0.05)
        else:
            ready = bool(select.select([master], [], [], 0.05)[0])
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: every holder of the terminal's other end has closed it
                chunk = b""
            closed = not chunk
            seen += chunk
        if not pressed and PROMPT in seen:
            # The prompt is out; a program that waits is blocked on its read now.
            waited = 1 if proc.poll() is None else 0
            os.write(master, b"\n")
            pressed = True
        if proc.poll() is not None and not ready:
            status = proc.returncode
            break
        if time.monotonic() > deadline:
            proc.kill()
            proc.wait()
            status = "hung"
            break
    os.close(master)
    out = seen.replace(b"\r\n", b"\n")
    if stdout_kind != "tty":
        with open(stdout_kind, "rb") as f:
            out = f.read()
    report = f"{status} {waited}"
    sys.stdout.buffer.write(report.encode() + b"\n" + out)
    if expect is not None and report != expect:
        print(f"\nFAIL: reported '{report}', expected '{expect}'")
        sys.exit(1)


if __name__ == "__main__":
    main()
