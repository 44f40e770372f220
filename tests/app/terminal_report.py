#!/usr/bin/env python3
"""The progress line and the closing summary: shown on standard error when it
is a terminal, never to a script.

    terminal_report.py TOOL ICON

Runs the tool with standard error on a pseudo-terminal (standard output to a
file) and with standard error in a file, and checks what each shows:
the summary line of a writing run on the terminal only; nothing with -l or
-q; a progress line in a run that lasts more than a second (one of its inputs
is a pipe written 1.5 s after the start), wiped before the summary.
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

failures = []


def fail(msg):
    failures.append(msg)
    print('FAIL: ' + msg)


def on_terminal(args, cwd):
    """Runs args with standard error on a terminal; (status, terminal bytes)."""
    master, slave = pty.openpty()
    with open(os.path.join(cwd, 'stdout.txt'), 'wb') as out:
        proc = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=slave,
                                start_new_session=True)
    os.close(slave)
    seen = b''
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b''
            if not data:
                break
            seen += data
        elif proc.poll() is not None:
            break
    status = proc.wait(timeout=120)
    os.close(master)
    return status, seen


def main():
    tool, icon = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix='tavrik-terminal-')
    try:
        shutil.copy(icon, os.path.join(work, 'a.ico'))
        shutil.copy(icon, os.path.join(work, 'b.ico'))
        # Every entry of the icon given is a picture of its own.
        count = int.from_bytes(open(icon, 'rb').read()[4:6], 'little')

        status, shown = on_terminal([tool, '-o', 'out', 'a.ico'], work)
        want = ('%d images from 1 icon in 1 file written to out/\r\n' % count).encode()
        if status != 0 or shown != want:
            fail('summary on a terminal: status %d, shown %r, wanted %r' % (status, shown, want))

        status, shown = on_terminal([tool, 'a.ico', 'b.ico'], work)
        want = ('%d images from 2 icons in 2 files written to ./\r\n' % (2 * count)).encode()
        if status != 0 or shown != want:
            fail('summary for the current folder: %r' % shown)

        for args in (['-l', 'a.ico'], ['-q', '-o', 'q', 'a.ico']):
            status, shown = on_terminal([tool] + args, work)
            if status != 0 or shown != b'':
                fail('%s: status %d, shown %r' % (' '.join(args), status, shown))

        with open(os.path.join(work, 'err.txt'), 'wb') as err:
            p = subprocess.run([tool, '-o', 'f', 'a.ico'], cwd=work, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=err)
        if p.returncode != 0 or open(os.path.join(work, 'err.txt'), 'rb').read() != b'':
            fail('standard error in a file got something')

        # A long run: its second input is a pipe whose writer comes late.
        fifo = os.path.join(work, 'late.ico')
        os.mkfifo(fifo)

        def feed():
            time.sleep(1.5)
            with open(fifo, 'wb') as w:
                w.write(open(icon, 'rb').read())

        writer = threading.Thread(target=feed)
        writer.start()
        status, shown = on_terminal([tool, '-o', 'slow', 'a.ico', 'late.ico', 'b.ico'], work)
        writer.join()
        text = shown.decode('ascii', 'replace')
        progress = re.search(r'\rtavrik: (\d)/3 files, \d+ images? written', text)
        summary = '%d images from 3 icons in 3 files written to slow/\r\n' % (3 * count)
        if status != 0 or progress is None or int(progress.group(1)) < 1:
            fail('no progress line in a long run: %r' % text)
        elif not text.endswith(summary):
            fail('the run did not end with its summary: %r' % text)
        else:
            # Wiped before the summary: spaces over it, then back to the start.
            before = text[:-len(summary)]
            if not re.search(r'\r +\r$', before):
                fail('the progress line was not wiped: %r' % text)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
