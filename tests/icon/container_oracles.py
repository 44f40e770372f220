#!/usr/bin/env python3
"""Icon and cursor groups of real programs against two oracles nobody here
wrote: icoutils' wrestool (the list of groups and each group written as an
.ico / .cur) and python's pefile (the list of groups of a PE file).

    container_oracles.py MODE PROBE SOURCE_DIR

MODE is one of
  toolchain  resource DLLs and EXEs built here with the mingw toolchains (windres,
             x86_64 and i686) from examples/' icons and a cursor made from one:
             string and numeric names, one name in two languages, a cursor group
             sharing an icon group's ID, and a group naming a missing image;
  wine       wine64's own shell32.dll and user32.dll, where they are installed;
  ne         16-bit libraries made by tools/make_ne.py, at several alignments.
PROBE is the container_probe program (lists groups, writes each built file).
Exits 77 (skipped) when a needed program is missing.

How wrestool's files relate to ours (both checked here):
  * wrestool writes the .ico / .cur and then further bytes left over in its
    buffer (as many as the group resource is long in a PE file, more in an NE
    file); no entry points at them, and the file proper is the prefix.
  * In a cursor's entries wrestool keeps the group's byte count, which counts
    the 4-byte hotspot, while only the image follows; our entries give the
    image's own size, so they are 4 smaller. Everything else is identical.
  * An icon entry's byte count in wrestool's file is the group's claim; ours
    is the image's own length. Where the two differ the layouts differ, and
    the images are compared one by one instead.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
WINE_DIR = '/usr/lib/x86_64-linux-gnu/wine/x86_64-windows'
failures = []


def fail(msg):
    failures.append(msg)
    print('FAIL: ' + msg)


def need(*programs):
    for p in programs:
        if shutil.which(p) is None:
            print('skipped: %s is not installed' % p)
            sys.exit(SKIP)


def need_pefile():
    try:
        import pefile  # noqa: F401
    except ImportError:
        print('skipped: python pefile (Debian python3-pefile) is not installed')
        sys.exit(SKIP)


def run_probe(probe, path, outdir):
    """Our list: [(kind, display name, language, kept entries, result)], damaged."""
    os.makedirs(outdir, exist_ok=True)
    out = subprocess.run([probe, path, outdir], check=True, capture_output=True, text=True).stdout
    lines = out.splitlines()
    groups = []
    for line in lines[:-1]:
        kind, name, lang, count, result = line.split(' ')
        groups.append((kind, name, int(lang), int(count), int(result)))
    assert lines[-1].startswith('damaged ')
    return groups, int(lines[-1].split()[1])


LIST_LINE = re.compile(r"--type=(\d+) --name=('([^']*)'|(\d+))(?: --language=(\d+))? \[.*size=(\d+)\]")


def wrestool_groups(path):
    """wrestool's list of groups: [(type, name, is_string, language, group size)]."""
    out = subprocess.run(['wrestool', '-l', path], check=True, capture_output=True, text=True).stdout
    groups = []
    for line in out.splitlines():
        m = LIST_LINE.match(line)
        if not m:
            continue
        t = int(m.group(1))
        if t not in (12, 14):
            continue
        is_string = m.group(3) is not None
        name = m.group(3) if is_string else m.group(4)
        lang = int(m.group(5)) if m.group(5) is not None else 0
        groups.append((t, name, is_string, lang, int(m.group(6))))
    return groups


def pefile_groups(path):
    import pefile
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_RESOURCE']])
    groups = []
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.name is not None or t.id not in (12, 14):
            continue
        for n in t.directory.entries:
            name = str(n.name) if n.name is not None else str(n.id)
            for lang in n.directory.entries:
                groups.append((t.id, name, n.name is not None, lang.id))
    return groups


def sanitise(name):
    return ''.join(c if (c.isascii() and (c.isalnum() or c in '_-')) else '_' for c in name)


def expected_names(base, groups):
    """Display names by the naming rules, from an oracle's list."""
    per_name = {}
    for t, name, is_string, lang in groups:
        per_name[(t, is_string, name)] = per_name.get((t, is_string, name), 0) + 1
    names = []
    for t, name, is_string, lang in groups:
        shown = (sanitise(name) if is_string else name)
        if per_name[(t, is_string, name)] > 1:
            shown += '-%d' % lang
        names.append('%s.%s%s' % (base, 'cursor-' if t == 12 else '', shown))
    return names


def entries(data):
    count = struct.unpack_from('<H', data, 4)[0]
    return [struct.unpack_from('<8s2I', data, 6 + 16 * i) for i in range(count)]


extracted = {}


def wrestool_extracted(path, t, name, lang):
    """The file wrestool -x -o wrote for one group (one run per file and type),
    or None when its name cannot be told from the group's."""
    key = (path, t)
    if key not in extracted:
        outdir = tempfile.mkdtemp(prefix='wrestool-')
        subprocess.run(['wrestool', '-x', '-t', str(t), '-o', outdir, path], capture_output=True)
        extracted[key] = outdir
    stem = os.path.join(extracted[key], '%s_%d_%s' % (os.path.basename(path), t, name))
    ext = '.cur' if t == 12 else '.ico'
    if os.path.exists('%s_%d%s' % (stem, lang, ext)):
        return open('%s_%d%s' % (stem, lang, ext), 'rb').read()
    return None


def compare_with_wrestool(path, ours_dir, theirs, group, ours_name):
    t, name, is_string, lang, group_size = group
    ext = '.cur' if t == 12 else '.ico'
    ours_path = os.path.join(ours_dir, ours_name + ext)
    theirs = wrestool_extracted(path, t, name, lang)
    if theirs is None:
        cmd = ['wrestool', '-x', '-t', str(t), '-n', ('+' if is_string else '-') + name]
        if lang:
            cmd += ['-L', str(lang)]
        theirs = subprocess.run(cmd + [path], capture_output=True).stdout
    if not os.path.exists(ours_path):
        if theirs:
            fail('%s: wrestool wrote a file, we built none' % ours_name)
        return 'none'
    ours = open(ours_path, 'rb').read()
    if not theirs:
        return 'wrestool wrote nothing'
    if len(theirs) < len(ours):
        fail('%s: wrestool wrote %d bytes, ours %d' % (ours_name, len(theirs), len(ours)))
    prefix = bytearray(theirs[:len(ours)])
    if t == 12:
        for i in range(len(entries(ours))):
            at = 6 + 16 * i + 8
            size = struct.unpack_from('<I', prefix, at)[0]
            struct.pack_into('<I', prefix, at, size - 4)
    if bytes(prefix) == ours:
        return 'identical'
    # Byte counts that differ from the images: compare entry by entry.
    ours_e, theirs_e = entries(ours), entries(bytes(prefix))
    if len(ours_e) != len(theirs_e):
        fail('%s: %d entries, wrestool %d' % (ours_name, len(ours_e), len(theirs_e)))
        return 'differs'
    for i, ((h1, s1, o1), (h2, s2, o2)) in enumerate(zip(ours_e, theirs_e)):
        if h1 != h2:
            fail('%s: entry %d fields differ' % (ours_name, i))
        n = min(s1, s2)
        if ours[o1:o1 + n] != theirs[o2:o2 + n]:
            fail('%s: entry %d image differs' % (ours_name, i))
    return 'images identical (byte counts differ)'


def check_file(probe, path, work, expect_pefile=True):
    base = os.path.basename(path)
    ours_dir = os.path.join(work, base + '.ours')
    ours, damaged = run_probe(probe, path, ours_dir)
    theirs = wrestool_groups(path)
    if damaged:
        fail('%s: reported damaged' % base)
    want = expected_names(base, [g[:4] for g in theirs])
    got = [g[1] for g in ours]
    if got != want:
        fail('%s: groups differ from wrestool\n  ours:     %s\n  wrestool: %s' % (base, got, want))
        return ours
    kinds = ['cursor' if g[0] == 12 else 'icon' for g in theirs]
    if [g[0] for g in ours] != kinds:
        fail('%s: group kinds differ' % base)
    if [g[2] for g in ours] != [g[3] for g in theirs]:
        fail('%s: languages differ' % base)
    if expect_pefile:
        pg = pefile_groups(path)
        if expected_names(base, pg) != got:
            fail('%s: groups differ from pefile' % base)
    outcomes = {}
    for group, mine in zip(theirs, ours):
        outcome = compare_with_wrestool(path, ours_dir, theirs, group, mine[1])
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    print('%s: %d groups (%s)' % (base, len(ours), ', '.join('%d %s' % (n, k) for k, n in sorted(outcomes.items()))))
    return ours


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


def mode_toolchain(probe, src, work):
    triples = ['x86_64-w64-mingw32', 'i686-w64-mingw32']
    need('wrestool', *[t + '-windres' for t in triples], *[t + '-gcc' for t in triples])
    need_pefile()
    for name in ('depths.ico', 'palettes.ico', 'png-entries.ico', 'tavrik.ico'):
        shutil.copy(os.path.join(src, 'examples', name), work)
    first_image = make_cursor(os.path.join(work, 'depths.ico'), os.path.join(work, 'pointer.cur'))
    with open(os.path.join(work, 'res.rc'), 'w') as f:
        f.write(RC)
    with open(os.path.join(work, 'stub.c'), 'w') as f:
        f.write('int stub(void) { return 0; }\n')
    with open(os.path.join(work, 'main.c'), 'w') as f:
        f.write('int main(void) { return 0; }\n')
    for triple in triples:
        obj = os.path.join(work, triple + '.o')
        subprocess.run([triple + '-windres', 'res.rc', '-O', 'coff', '-o', obj], cwd=work, check=True)
        # A resource-only library and an ordinary program.
        outputs = [(triple + '.dll', ['-shared', '-nostdlib', '-Wl,-e,0', 'stub.c']), (triple + '.exe', ['main.c'])]
        for out, flags in outputs:
            subprocess.run([triple + '-gcc', *flags, '-o', out, obj], cwd=work, check=True)
            path = os.path.join(work, out)
            data = open(path, 'rb').read()
            pe = struct.unpack_from('<I', data, 0x3C)[0]
            magic = struct.unpack_from('<H', data, pe + 24)[0]
            if magic != (0x20B if triple.startswith('x86_64') else 0x10B):
                fail('%s: optional header magic %#x' % (out, magic))
            ours = check_file(probe, path, work)
            by_name = {g[1]: g for g in ours}
            # The group naming image 999 keeps its one real entry.
            seven = by_name.get(out + '.7')
            if seven is None or seven[3] != 1:
                fail('%s: group 7 should keep 1 of its 2 entries: %s' % (out, seven))
            else:
                built = open(os.path.join(work, out + '.ours', out + '.7.ico'), 'rb').read()
                want = struct.pack('<3H', 0, 1, 1) + bytes([16, 16, 0, 0]) + struct.pack('<2H2I', 1, 32, len(first_image), 22) + first_image
                if built != want:
                    fail('%s: group 7 built wrongly' % out)
            # Groups built from whole files give those files back.
            for shown, source in (('1', 'depths.ico'), ('IDI_APP-1033', 'palettes.ico'),
                                  ('APP_PNG', 'png-entries.ico'), ('IDI_APP-1031', 'tavrik.ico')):
                built_path = os.path.join(work, out + '.ours', '%s.%s.ico' % (out, shown))
                if not os.path.exists(built_path) or open(built_path, 'rb').read() != open(os.path.join(work, source), 'rb').read():
                    fail('%s: group %s is not %s' % (out, shown, source))
            cursor = os.path.join(work, out + '.ours', out + '.cursor-7.cur')
            if not os.path.exists(cursor) or open(cursor, 'rb').read() != open(os.path.join(work, 'pointer.cur'), 'rb').read()[:6] + bytes([13, 11, 0, 0]) + open(os.path.join(work, 'pointer.cur'), 'rb').read()[10:]:
                fail('%s: cursor group 7 is not pointer.cur' % out)


def mode_wine(probe, src, work):
    need('wrestool')
    need_pefile()
    found = False
    for name in ('shell32.dll', 'user32.dll'):
        path = os.path.join(WINE_DIR, name)
        if os.path.exists(path):
            found = True
            check_file(probe, path, work)
    if not found:
        print('skipped: wine64 libraries are not installed')
        sys.exit(SKIP)


def mode_ne(probe, src, work):
    need('wrestool')
    examples = os.path.join(src, 'examples')
    make_cursor(os.path.join(examples, 'depths.ico'), os.path.join(work, 'pointer.cur'))
    for shift in (0, 4, 9):
        path = os.path.join(work, 'shift%d.icl' % shift)
        subprocess.run([sys.executable, os.path.join(src, 'tools', 'make_ne.py'), path, '--shift', str(shift),
                        'icon:1=' + os.path.join(examples, 'depths.ico'),
                        'icon:MAIN ICON=' + os.path.join(examples, 'palettes.ico'),
                        'icon:3=' + os.path.join(examples, 'tavrik.ico'),
                        'cursor:POINTER=' + os.path.join(work, 'pointer.cur'),
                        'cursor:3=' + os.path.join(work, 'pointer.cur')], check=True)
        check_file(probe, path, work, expect_pefile=False)
        for shown, source in (('1', 'depths.ico'), ('MAIN_ICON', 'palettes.ico'), ('3', 'tavrik.ico')):
            built = os.path.join(work, os.path.basename(path) + '.ours', '%s.%s.ico' % (os.path.basename(path), shown))
            if not os.path.exists(built) or open(built, 'rb').read() != open(os.path.join(examples, source), 'rb').read():
                fail('%s: group %s is not %s' % (path, shown, source))


def main():
    mode, probe, src = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix='tavrik-icon-oracles-')
    try:
        {'toolchain': mode_toolchain, 'wine': mode_wine, 'ne': mode_ne}[mode](probe, src, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        for d in extracted.values():
            shutil.rmtree(d, ignore_errors=True)
    if failures:
        print('%d failures' % len(failures))
        sys.exit(1)
    print('all agree')


if __name__ == '__main__':
    main()
