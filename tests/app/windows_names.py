#!/usr/bin/env python3
"""The Windows tool under wine64 with file names outside the system's code
page, and with input paths written every way Windows allows.

Wine takes the ANSI code page of each program from the locale it starts in:
zh_CN.UTF-8 gives 936 (GBK), en_US.UTF-8 gives 1252. Under each, icons named
in scripts that code page lacks (Korean and an emoji under 936, Cyrillic under
1252) are taken apart by name, by a wildcard the program expands itself, into
an output folder named in such a script, and with --json; the written files
are checked from this side, where Wine stores Windows names as their UTF-8.
The listing on a pipe must be in the ANSI code page ('?' for a character it
lacks), the listing on a console (a pseudo-terminal, which Wine's console
shows as UTF-8) must show the names themselves, the JSON document must be
UTF-8.

Then the folder part of an input never reaches an output name: '../src/x.ico',
'..\\src\\x.ico', 'sub/x.ico', 'Z:x.ico' and '-o out ../src/x.ico' write into
the current folder or into out.

  windows_names.py WINDOWS_TOOL SAMPLE_ICON
Exits 77 (skipped) without wine64 or without the two locales.
"""
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

KOREAN = "아이콘.ico"
EMOJI = "🎨.ico"
CYRILLIC = "значок.ico"
CAFE = "café.ico"


def skip(why):
    print("SKIP:", why)
    sys.exit(77)


wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
if not os.access(wine, os.X_OK):
    skip("wine64 not found")
installed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
for need in ("zh_cn.utf8", "en_us.utf8"):
    if need not in installed:
        skip(f"locale {need} is not installed (scripts/bootstrap.sh makes it)")

tool = os.path.realpath(sys.argv[1])
sample = os.path.realpath(sys.argv[2])
work = tempfile.mkdtemp(prefix="tavrik-names-")
prefix = os.environ.get("WINEPREFIX") or os.path.join(work, "wineprefix")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def env_for(lang):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
    env.update(LANG=lang, WINEDEBUG="-all", WINEPREFIX=prefix)
    return env


def run(lang, args, cwd):
    """The tool with standard output and error on pipes: (status, out, err)."""
    p = subprocess.run([wine, tool] + args, cwd=cwd, env=env_for(lang),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return p.returncode, p.stdout.replace(b"\r\n", b"\n"), p.stderr.replace(b"\r\n", b"\n")


def run_on_console(lang, args, cwd):
    """The tool on a pseudo-terminal, which Wine makes a console: what the
    terminal received, as text with the control sequences taken out."""
    master, slave = pty.openpty()
    p = subprocess.Popen([wine, tool] + args, cwd=cwd, env=env_for(lang), stdin=slave,
                         stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    got = b""
    deadline = time.time() + 300
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break  # the terminal's other side is closed
            if not chunk:
                break
            got += chunk
        elif p.poll() is not None:
            break
    p.wait(timeout=60)
    os.close(master)
    text = got.decode("utf-8", errors="replace")
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)


def fresh(name):
    d = os.path.join(work, name)
    os.makedirs(d)
    return d


def in_code_page(text, cp):
    """What a stream in code page cp shows of text: '?' for each character
    it lacks."""
    return b"".join(c.encode(cp, errors="replace") for c in text)


def outputs(folder, name):
    return sorted(f for f in os.listdir(folder) if f.startswith(name + ".") and f != name)


# The reference: the sample under a plain name, its listing and files.
ref_dir = fresh("reference")
shutil.copy(sample, os.path.join(ref_dir, "plain.ico"))
status, ref_listing, _ = run("C.UTF-8", ["plain.ico"], ref_dir)
check(status == 0, "the sample under a plain name is taken apart")

# One Wine session for every run: a program that waits on its standard input
# keeps the wine server and Wine's own services up between the runs, which
# otherwise stop after each run and start again (seconds each) for the next.
# Each run still takes its code page from its own locale. Started once the
# first run has made the prefix: two programs starting together on a new
# prefix each start a server.
keeper = subprocess.Popen([wine, "cmd.exe"], env=env_for("C.UTF-8"), stdin=subprocess.PIPE,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def end_session():
    keeper.stdin.close()  # cmd.exe ends at the end of its input
    try:
        keeper.wait(timeout=60)
    except subprocess.TimeoutExpired:
        keeper.kill()


ref_files = outputs(ref_dir, "plain.ico")
check(len(ref_files) > 0, "the sample writes files")
ref_listing = ref_listing.decode("ascii")


def expected_listing(names, cp):
    return b"".join(in_code_page(ref_listing.replace("plain.ico", n), cp) for n in names)


def files_of(folder, name):
    """Every output written for the icon name, and whether each holds the
    bytes the plain-named run wrote."""
    want = [f.replace("plain.ico", name, 1) for f in ref_files]
    have = outputs(folder, name)
    same = all(open(os.path.join(folder, w), "rb").read() ==
               open(os.path.join(ref_dir, r), "rb").read()
               for w, r in zip(want, ref_files) if w in have)
    return have == want and same


def upper_order(names):
    # The order NTFS lists names in, which the program's own expansion keeps.
    return sorted(names, key=lambda n: n.upper())


cases = [
    # (locale, ANSI code page, names; the first ones lack from the code page)
    ("zh_CN.UTF-8", "gbk", [KOREAN, EMOJI, CYRILLIC]),
    ("en_US.UTF-8", "cp1252", [CYRILLIC, CAFE]),
]
for lang, cp, names in cases:
    print(f"== {lang} (ANSI code page {cp}): {' '.join(names)}")
    base = fresh(lang)
    for n in names:
        shutil.copy(sample, os.path.join(base, n))

    # By name, with a missing one last: its error names it on standard
    # error, in the code page too.
    d = fresh(f"{lang}-names")
    for n in names:
        shutil.copy(sample, os.path.join(d, n))
    missing = "없음 " + names[0]
    status, out, err = run(lang, names + [missing], d)
    check(status == 1, f"{lang}: by name: status {status}, {err!r}")
    credit = ref_listing.splitlines(keepends=True)[0]
    check(out == expected_listing(names, cp) + credit.encode(),
          f"{lang}: by name: listing in the ANSI code page: {out[:160]!r}")
    for n in names:
        check(files_of(d, n), f"{lang}: {n} by name: files {outputs(d, n)}")
    want = in_code_page(f"tavrik: cannot open '{missing}': No such file or directory\n", cp)
    check(err == want, f"{lang}: missing file: {err!r}")

    # By wildcard, typed to the program (no shell here): the program's own
    # start-up expands it, in the order NTFS lists names.
    d = fresh(f"{lang}-wildcard")
    for n in names:
        shutil.copy(sample, os.path.join(d, n))
    status, out, err = run(lang, ["*.ico"], d)
    check(status == 0, f"{lang}: *.ico: status {status}, {err!r}")
    check(out == expected_listing(upper_order(names), cp),
          f"{lang}: *.ico: listing {out[:120]!r}")
    for n in names:
        check(files_of(d, n), f"{lang}: *.ico: files of {n}: {outputs(d, n)}")

    # JSON is UTF-8 whatever the code page, the names as they are.
    status, out, err = run(lang, ["-l", "--json", "*.ico"], d)
    try:
        doc = json.loads(out.decode("utf-8"))
        paths = [f["path"] for f in doc["files"]]
        groups = [g["name"] for f in doc["files"] for g in f["groups"]]
    except (ValueError, KeyError) as e:
        paths = groups = [f"not a JSON document: {e}"]
    check(paths == upper_order(names), f"{lang}: JSON paths {paths}")
    check(groups == upper_order(names), f"{lang}: JSON group names {groups}")

    # Into an output folder named in the scripts the code page lacks,
    # created by the program.
    out_dir = "выход 🎨 " + names[0].split(".")[0]
    status, out, err = run(lang, ["-o", out_dir, "*.ico"], d)
    check(status == 0, f"{lang}: -o {out_dir}: status {status}, {err!r}")
    target = os.path.join(d, out_dir)
    for n in names:
        check(os.path.isdir(target) and files_of(target, n),
              f"{lang}: -o {out_dir}: files of {n}")

    # On a console the names show as they are, whatever the code page (the
    # emoji aside: Wine's console keeps one UTF-16 unit per cell and shows a
    # surrogate pair as two replacement characters).
    shown = run_on_console(lang, ["-l"] + names, d)
    for n in names:
        if n == EMOJI:
            continue
        check(f"{n}(type = 1,count = " in shown, f"{lang}: console shows {n}: {shown[:200]!r}")

# Input paths written every way: output names keep no folder part.
print("== folder parts of input paths")
root = fresh("paths")
os.makedirs(os.path.join(root, "src"))
os.makedirs(os.path.join(root, "run", "sub"))
shutil.copy(sample, os.path.join(root, "src", "x.ico"))
shutil.copy(sample, os.path.join(root, "run", "sub", "y.ico"))
shutil.copy(sample, os.path.join(root, "run", "z.ico"))
run_dir = os.path.join(root, "run")
for args, where, name in [
    (["../src/x.ico"], "", "x.ico"),
    (["..\\src\\x.ico"], "", "x.ico"),
    (["sub/y.ico"], "", "y.ico"),
    (["sub\\y.ico"], "", "y.ico"),
    (["Z:z.ico"], "", "z.ico"),  # drive-relative: z.ico in drive Z's current folder
    (["-o", "out", "../src/x.ico"], "out", "x.ico"),
    (["-o", "out2", "..\\src\\x.ico"], "out2", "x.ico"),
]:
    for dp, _, fs in os.walk(root):
        for f in fs:
            if f.endswith(".png"):
                os.remove(os.path.join(dp, f))
    status, out, err = run("C.UTF-8", args, run_dir)
    label = " ".join(args)
    check(status == 0, f"{label}: status {status}, {err!r}")
    check(f"\n{name}(type = 1,count = ".encode() in b"\n" + out, f"{label}: listed as {name}")
    check(files_of(os.path.join(run_dir, where), name), f"{label}: files in ./{where}")
    strays = [os.path.join(dp, f) for dp, _, fs in os.walk(root) for f in fs
              if f.endswith(".png") and dp != os.path.normpath(os.path.join(run_dir, where))]
    check(not strays, f"{label}: nothing outside the output folder: {strays}")

end_session()
shutil.rmtree(work, ignore_errors=True)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
