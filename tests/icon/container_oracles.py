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
  ne         16-bit libraries made by tools/make_ne.py, at several alignments;
  many       a PE DLL and a 16-bit library from make_many_groups.py, whose
             100 groups share one group resource naming one image 100 times:
             every group is marked as the first, whose file lays the image
             once, and matches wrestool's file entry by entry.
PROBE is the container_probe program (lists groups, writes each built file).
Exits 77 (skipped) when a needed program is missing.

How wrestool's files relate to ours (both checked here):
  * wrestool writes the .ico / .cur and then further bytes left over in its
    buffer (as many as the group resource is long in a PE file, more in an NE
    file); no entry points at them, and the file proper is the prefix.
  * In a cursor's entries wrestool keeps the group's byte count, which counts
    the 4-byte hotspot, while only the image follows; our entries give the
    image's own size, so they are 4 smaller. wrestool also keeps the group's
    halved height, ours is the image's own where they differ (wine's
    user32.dll stores its cursors' heights undoubled). Everything else is
    identical.
  * An icon entry's byte count in wrestool's file is the group's claim; ours
    is the image's own length. Where the two differ the layouts differ, and
    the images are compared one by one instead.
"""

import os
import struct
import subprocess
import sys
import tempfile

from container_fixtures import (build_toolchain_programs, cursor_heights_from_images, display_names, fail,
                                group_seven_file, make_cursor, make_ne, need, run_modes, wine_libraries,
                                wrestool_group_file, wrestool_groups, SKIP)


def need_pefile():
    try:
        import pefile  # noqa: F401
    except ImportError:
        print('skipped: python pefile (Debian python3-pefile) is not installed')
        sys.exit(SKIP)


def run_probe(probe, path, outdir):
    """Our list: [(kind, display name, language, kept entries, result, index
    of the group it is the same as)], damaged."""
    os.makedirs(outdir, exist_ok=True)
    out = subprocess.run([probe, path, outdir], check=True, capture_output=True, text=True).stdout
    lines = out.splitlines()
    groups = []
    for line in lines[:-1]:
        kind, name, lang, count, result, same = line.split(' ')
        groups.append((kind, name, int(lang), int(count), int(result), int(same)))
    assert lines[-1].startswith('damaged ')
    return groups, int(lines[-1].split()[1])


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
        theirs = wrestool_group_file(path, t, name, is_string, lang)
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
        prefix = bytearray(cursor_heights_from_images(bytes(prefix)))
    if bytes(prefix) == ours:
        return 'identical'
    # Byte counts that differ from the images, or an image laid once for
    # several entries: compare entry by entry.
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
    return 'images identical (laid out differently)'


def check_file(probe, path, work, expect_pefile=True):
    base = os.path.basename(path)
    ours_dir = os.path.join(work, base + '.ours')
    ours, damaged = run_probe(probe, path, ours_dir)
    theirs = wrestool_groups(path)
    if damaged:
        fail('%s: reported damaged' % base)
    want = display_names(base, theirs)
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
        if display_names(base, pg) != got:
            fail('%s: groups differ from pefile' % base)
    outcomes = {}
    for group, mine in zip(theirs, ours):
        # A group marked as an earlier one's is that one's file.
        outcome = compare_with_wrestool(path, ours_dir, theirs, group, ours[mine[5]][1])
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    print('%s: %d groups (%s)' % (base, len(ours), ', '.join('%d %s' % (n, k) for k, n in sorted(outcomes.items()))))
    return ours


def mode_toolchain(probe, src, work):
    need_pefile()
    first_image, built = build_toolchain_programs(src, work)
    for triple, out in built:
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
            seven_file = open(os.path.join(work, out + '.ours', out + '.7.ico'), 'rb').read()
            if seven_file != group_seven_file(first_image):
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
    for path in wine_libraries():
        check_file(probe, path, work)


def mode_ne(probe, src, work):
    need('wrestool')
    examples = os.path.join(src, 'examples')
    make_cursor(os.path.join(examples, 'depths.ico'), os.path.join(work, 'pointer.cur'))
    for shift in (0, 4, 9):
        path = os.path.join(work, 'shift%d.icl' % shift)
        make_ne(src, path, shift, ['icon:1=' + os.path.join(examples, 'depths.ico'),
                                   'icon:MAIN ICON=' + os.path.join(examples, 'palettes.ico'),
                                   'icon:3=' + os.path.join(examples, 'tavrik.ico'),
                                   'cursor:POINTER=' + os.path.join(work, 'pointer.cur'),
                                   'cursor:3=' + os.path.join(work, 'pointer.cur')])
        check_file(probe, path, work, expect_pefile=False)
        for shown, source in (('1', 'depths.ico'), ('MAIN_ICON', 'palettes.ico'), ('3', 'tavrik.ico')):
            built = os.path.join(work, os.path.basename(path) + '.ours', '%s.%s.ico' % (os.path.basename(path), shown))
            if not os.path.exists(built) or open(built, 'rb').read() != open(os.path.join(examples, source), 'rb').read():
                fail('%s: group %s is not %s' % (path, shown, source))


def mode_many(probe, src, work):
    need('wrestool')
    groups = entries_per_group = 100
    for ne in (False, True):
        path = os.path.join(work, 'many.icl' if ne else 'many.dll')
        subprocess.run([sys.executable, os.path.join(src, 'tests', 'icon', 'make_many_groups.py'), path,
                        '--groups', str(groups), '--entries', str(entries_per_group)] + (['--ne'] if ne else []),
                       check=True)
        ours = check_file(probe, path, work, expect_pefile=not ne)
        if len(ours) != groups or any(g[5] != 0 for g in ours):
            fail('%s: not every group is marked as the first' % path)
        first = os.path.join(work, os.path.basename(path) + '.ours', ours[0][1] + '.ico')
        size = os.path.getsize(first) if os.path.exists(first) else 0
        # The directory, then the one 48-byte image once.
        if size != 6 + 16 * entries_per_group + 48:
            fail('%s: the first group is %d bytes' % (path, size))


if __name__ == '__main__':
    run_modes({'toolchain': mode_toolchain, 'wine': mode_wine, 'ne': mode_ne, 'many': mode_many}, sys.argv[1:4],
              'tavrik-icon-oracles-', extracted.values())
