#!/usr/bin/env python3
"""The tool on programs, libraries and animated cursors against the tool on
the .ico / .cur files an outside program takes out of them.

    container_compare.py MODE TOOL SOURCE_DIR

MODE is one of
  toolchain  a resource DLL and an EXE built with each mingw toolchain (windres,
             x86_64 and i686) from examples/' icons and a cursor made from one:
             string and numeric names, one name in two languages, a cursor group
             sharing an icon group's ID, a group naming a missing image;
  wine       wine64's own shell32.dll and user32.dll, where they are installed;
  ne         a 16-bit icon library made by tools/make_ne.py;
  ani        an animated cursor whose frames are examples/' icons.

For every group, the tool's listing of the container (but for the display
name) must equal its listing of the group's file as icoutils' wrestool writes
it, and the files written must be byte for byte the same. wrestool's file is
first cut to the icon file proper (it appends leftover buffer bytes) and its
cursor entries' byte counts lose the 4 hotspot bytes the image does not hold.
For an animation, each frame against the frame's icon taken apart alone.
Exits 77 (skipped) when a needed program or file is missing.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
CREDIT = 'Tavrik icon splitter, by the Tavrik authors'
WINE_DIR = '/usr/lib/x86_64-linux-gnu/wine/x86_64-windows'
HEADER = re.compile(r'^(.*)\(type = (\d+),count = (\d+)\)$')
failures = []


def fail(msg):
    failures.append(msg)
    print('FAIL: ' + msg)


def need(*programs):
    for p in programs:
        if shutil.which(p) is None:
            print('skipped: %s is not installed' % p)
            sys.exit(SKIP)


def run_tool(tool, paths, cwd):
    """(exit status, {display name: listing lines after the header, header
    fields included}, [other lines], {display name: {file suffix: bytes}})."""
    os.makedirs(cwd, exist_ok=True)
    before = set(os.listdir(cwd))
    proc = subprocess.run([tool] + paths, cwd=cwd, capture_output=True)
    blocks, others, current = {}, [], None
    for line in proc.stdout.decode('latin-1').splitlines():
        m = HEADER.match(line)
        if m:
            current = m.group(1)
            if current in blocks:
                fail('%s listed twice' % current)
            blocks[current] = ['type=%s count=%s' % (m.group(2), m.group(3))]
        elif line.startswith('  ') and current is not None:
            blocks[current].append(line)
        else:
            others.append(line)
            current = None
    files = {}
    for n in sorted(set(os.listdir(cwd)) - before):
        for shown in blocks:
            if n.startswith(shown + '.'):
                files.setdefault(shown, {})[n[len(shown):]] = open(os.path.join(cwd, n), 'rb').read()
    return proc.returncode, blocks, others, files


def normalise(data, cursor):
    """wrestool's file cut to the directory and images, cursor sizes without
    the hotspot."""
    count = struct.unpack_from('<H', data, 4)[0]
    out = bytearray(data)
    end = 6 + 16 * count
    for i in range(count):
        at = 6 + 16 * i + 8
        size, offset = struct.unpack_from('<2I', out, at)
        if cursor:
            size -= 4
            struct.pack_into('<I', out, at, size)
        end = max(end, offset + size)
    return bytes(out[:end])


LIST_LINE = re.compile(r"--type=(\d+) --name=('([^']*)'|(\d+))(?: --language=(\d+))?")


def sanitise(name):
    return ''.join(c if (c.isascii() and (c.isalnum() or c in '_-')) else '_' for c in name)


def wrestool_groups(path):
    """[(display name, type, name, is_string, language)] in stored order."""
    out = subprocess.run(['wrestool', '-l', path], check=True, capture_output=True, text=True).stdout
    raw = []
    for line in out.splitlines():
        m = LIST_LINE.match(line)
        if m and int(m.group(1)) in (12, 14):
            is_string = m.group(3) is not None
            lang = int(m.group(5)) if m.group(5) else 0
            raw.append((int(m.group(1)), m.group(3) if is_string else m.group(4), is_string, lang))
    seen = {}
    for t, name, is_string, _ in raw:
        seen[(t, name, is_string)] = seen.get((t, name, is_string), 0) + 1
    base = os.path.basename(path)
    groups = []
    for t, name, is_string, lang in raw:
        shown = sanitise(name) if is_string else name
        if seen[(t, name, is_string)] > 1:
            shown += '-%d' % lang
        groups.append(('%s.%s%s' % (base, 'cursor-' if t == 12 else '', shown), t, name, is_string, lang))
    return groups


def compare(label, ours, ours_files, theirs, theirs_files):
    if ours != theirs:
        fail('%s: listing differs\n  ours: %s\n  want: %s' % (label, ours, theirs))
    if ours_files != theirs_files:
        fail('%s: files differ: %s against %s' % (label, sorted(ours_files), sorted(theirs_files)))


def check_container(tool, path, work, references=None):
    """Runs the tool on the container and on every group's reference file;
    references maps display names to ready reference bytes (groups wrestool
    cannot write). Returns the container's listing blocks."""
    base = os.path.basename(path)
    status, blocks, others, files = run_tool(tool, [path], os.path.join(work, base + '.ours'))
    if others != [CREDIT]:
        fail('%s: lines besides the groups: %s' % (base, others))
    if status != 0:
        fail('%s: exit status %d' % (base, status))
    refs_dir = os.path.join(work, base + '.refs')
    os.makedirs(refs_dir)
    ref_paths, ref_names = [], {}
    for k, (shown, t, name, is_string, lang) in enumerate(wrestool_groups(path)):
        if references and shown in references:
            data = references[shown]
        else:
            cmd = ['wrestool', '-x', '-t', str(t), '-n', ('+' if is_string else '-') + name]
            if lang:
                cmd += ['-L', str(lang)]
            data = subprocess.run(cmd + [path], capture_output=True).stdout
            if len(data) < 6:
                fail('%s: wrestool wrote nothing' % shown)
                continue
            data = normalise(data, t == 12)
        if struct.unpack_from('<H', data, 4)[0] == 0:
            if shown in blocks:
                fail('%s: an empty group is listed' % shown)
            continue
        ref = 'g%d.%s' % (k, 'cur' if t == 12 else 'ico')
        open(os.path.join(refs_dir, ref), 'wb').write(data)
        ref_paths.append(os.path.join(refs_dir, ref))
        ref_names[ref] = shown
    _, ref_blocks, _, ref_files = run_tool(tool, ref_paths, os.path.join(work, base + '.theirs'))
    if sorted(blocks) != sorted(ref_names.values()):
        fail('%s: groups differ\n  ours: %s\n  want: %s' % (base, sorted(blocks), sorted(ref_names.values())))
    if list(blocks) != [ref_names[os.path.basename(p)] for p in ref_paths]:
        fail('%s: groups not in stored order' % base)
    for ref, shown in ref_names.items():
        compare(shown, blocks.get(shown), files.get(shown, {}), ref_blocks.get(ref), ref_files.get(ref, {}))
    print('%s: %d groups, %d files compared' % (base, len(blocks), sum(len(f) for f in files.values())))
    return blocks


def make_cursor(source, path):
    """A one-entry .cur from the first entry of an icon, hotspot (3, 5)."""
    data = open(source, 'rb').read()
    w, h, colours, _, _, _, size, offset = struct.unpack_from('<4B2H2I', data, 6)
    image = data[offset:offset + size]
    with open(path, 'wb') as f:
        f.write(struct.pack('<3H', 0, 2, 1) + struct.pack('<4B2H2I', w, h, colours, 0, 3, 5, size, 22) + image)
    return image


RC = '''LANGUAGE 0x09, 0x01
1 ICON "depths.ico"
IDI_APP ICON "palettes.ico"
APP.PNG ICON "png-entries.ico"
7 CURSOR "pointer.cur"
POINTER CURSOR "pointer.cur"
7 14 { 0, 1, 2, 0x1010, 0, 1, 32, 136L, 1, 0x1010, 0, 1, 32, 136L, 999 }
LANGUAGE 0x07, 0x01
IDI_APP ICON "tavrik.ico"
'''


def mode_toolchain(tool, src, work):
    triples = ['x86_64-w64-mingw32', 'i686-w64-mingw32']
    need('wrestool', *[t + '-windres' for t in triples], *[t + '-gcc' for t in triples])
    for name in ('depths.ico', 'palettes.ico', 'png-entries.ico', 'tavrik.ico'):
        shutil.copy(os.path.join(src, 'examples', name), work)
    first = make_cursor(os.path.join(work, 'depths.ico'), os.path.join(work, 'pointer.cur'))
    open(os.path.join(work, 'res.rc'), 'w').write(RC)
    open(os.path.join(work, 'stub.c'), 'w').write('int stub(void) { return 0; }\n')
    open(os.path.join(work, 'main.c'), 'w').write('int main(void) { return 0; }\n')
    # wrestool writes nothing for the group naming a missing image; the file
    # it describes is its one real entry.
    kept = struct.pack('<3H', 0, 1, 1) + bytes([16, 16, 0, 0]) + struct.pack('<2H2I', 1, 32, len(first), 22) + first
    for triple in triples:
        obj = os.path.join(work, triple + '.o')
        subprocess.run([triple + '-windres', 'res.rc', '-O', 'coff', '-o', obj], cwd=work, check=True)
        for out, flags in ((triple + '.dll', ['-shared', '-nostdlib', '-Wl,-e,0', 'stub.c']),
                           (triple + '.exe', ['main.c'])):
            subprocess.run([triple + '-gcc', *flags, '-o', out, obj], cwd=work, check=True)
            blocks = check_container(tool, os.path.join(work, out), work, {out + '.7': kept})
            for shown in (out + '.IDI_APP-1033', out + '.IDI_APP-1031', out + '.APP_PNG', out + '.cursor-POINTER'):
                if shown not in blocks:
                    fail('%s not listed' % shown)


def mode_wine(tool, src, work):
    need('wrestool')
    paths = [os.path.join(WINE_DIR, n) for n in ('shell32.dll', 'user32.dll')]
    paths = [p for p in paths if os.path.exists(p)]
    if not paths:
        print('skipped: wine64 libraries are not installed')
        sys.exit(SKIP)
    for p in paths:
        check_container(tool, p, work)


def mode_ne(tool, src, work):
    need('wrestool')
    examples = os.path.join(src, 'examples')
    make_cursor(os.path.join(examples, 'depths.ico'), os.path.join(work, 'pointer.cur'))
    path = os.path.join(work, 'old.icl')
    subprocess.run([sys.executable, os.path.join(src, 'tools', 'make_ne.py'), path, '--shift', '4',
                    'icon:1=' + os.path.join(examples, 'depths.ico'),
                    'icon:MAIN ICON=' + os.path.join(examples, 'palettes.ico'),
                    'icon:3=' + os.path.join(examples, 'tavrik.ico'),
                    'cursor:3=' + os.path.join(work, 'pointer.cur')], check=True)
    blocks = check_container(tool, path, work)
    if 'old.icl.MAIN_ICON' not in blocks or 'old.icl.cursor-3' not in blocks:
        fail('old.icl: named groups missing: %s' % sorted(blocks))


def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')


def mode_ani(tool, src, work):
    examples = os.path.join(src, 'examples')
    names = ['classic.ico', 'depths.ico', 'palettes.ico', 'png-entries.ico', 'tavrik.ico']
    frames = [open(os.path.join(examples, n), 'rb').read() for n in names]
    anih = struct.pack('<9I', 36, len(frames), len(frames), 0, 0, 0, 0, 10, 1)
    body = b'ACON' + chunk(b'anih', anih) + chunk(b'LIST', b'fram' + b''.join(chunk(b'icon', f) for f in frames))
    path = os.path.join(work, 'busy.ani')
    open(path, 'wb').write(chunk(b'RIFF', body))
    status, blocks, others, files = run_tool(tool, [path], os.path.join(work, 'ani.ours'))
    if status != 0 or others != [CREDIT]:
        fail('busy.ani: status %d, lines %s' % (status, others))
    alone = [os.path.join(work, 'f%d.ico' % i) for i in range(len(frames))]
    for p, f in zip(alone, frames):
        open(p, 'wb').write(f)
    _, ref_blocks, _, ref_files = run_tool(tool, alone, os.path.join(work, 'ani.theirs'))
    if list(blocks) != ['busy.ani.%d' % i for i in range(len(frames))]:
        fail('busy.ani: frames listed as %s' % list(blocks))
    for i in range(len(frames)):
        shown, ref = 'busy.ani.%d' % i, 'f%d.ico' % i
        compare(shown, blocks.get(shown), files.get(shown, {}), ref_blocks.get(ref), ref_files.get(ref, {}))
    print('busy.ani: %d frames, %d files compared' % (len(blocks), sum(len(f) for f in files.values())))


def main():
    mode, tool, src = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    work = tempfile.mkdtemp(prefix='tavrik-container-compare-')
    try:
        {'toolchain': mode_toolchain, 'wine': mode_wine, 'ne': mode_ne, 'ani': mode_ani}[mode](tool, src, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print('%d failures' % len(failures))
        sys.exit(1)
    print('all agree')


if __name__ == '__main__':
    main()
