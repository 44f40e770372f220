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
  ani        an animated cursor whose frames are examples/' icons;
  res        a compiled resource file made by windres from the toolchain
             mode's groups, against a DLL linked from that same .res (the
             DLL itself against wrestool, as in the toolchain mode).

For every group, the tool's listing of the container (but for the display
name) must equal its listing of the group's file as icoutils' wrestool writes
it, and the files written must be byte for byte the same. wrestool's file is
first cut to the icon file proper (it appends leftover buffer bytes), its
cursor entries' byte counts lose the 4 hotspot bytes the image does not hold
and their heights are the images' own.
For an animation, each frame against the frame's icon taken apart alone.
Exits 77 (skipped) when a needed program or file is missing.
"""

import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'icon'))
from container_fixtures import (build_resource_file, build_toolchain_programs,  # noqa: E402
                                cursor_heights_from_images, display_names, fail, group_seven_file,
                                make_cursor, make_ne, need, run_modes, wine_libraries,
                                wrestool_group_file, wrestool_groups)

CREDIT = 'Tavrik icon splitter, by the Tavrik authors'
HEADER = re.compile(r'^(.*)\(type = (\d+),count = (\d+)\)$')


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
    out = bytes(out[:end])
    return cursor_heights_from_images(out) if cursor else out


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
    groups = wrestool_groups(path)
    for k, (shown, (t, name, is_string, lang, _)) in enumerate(zip(display_names(base, groups), groups)):
        if references and shown in references:
            data = references[shown]
        else:
            data = wrestool_group_file(path, t, name, is_string, lang)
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


def mode_toolchain(tool, src, work):
    first_image, built = build_toolchain_programs(src, work)
    # wrestool writes nothing for the group naming a missing image; the file
    # it describes is its one real entry.
    kept = group_seven_file(first_image)
    for _, out in built:
        blocks = check_container(tool, os.path.join(work, out), work, {out + '.7': kept})
        for shown in (out + '.IDI_APP-1033', out + '.IDI_APP-1031', out + '.APP_PNG', out + '.cursor-POINTER'):
            if shown not in blocks:
                fail('%s not listed' % shown)


def mode_wine(tool, src, work):
    need('wrestool')
    for p in wine_libraries():
        check_container(tool, p, work)


def mode_ne(tool, src, work):
    need('wrestool')
    examples = os.path.join(src, 'examples')
    make_cursor(os.path.join(examples, 'depths.ico'), os.path.join(work, 'pointer.cur'))
    path = os.path.join(work, 'old.icl')
    make_ne(src, path, 4, ['icon:1=' + os.path.join(examples, 'depths.ico'),
                           'icon:MAIN ICON=' + os.path.join(examples, 'palettes.ico'),
                           'icon:3=' + os.path.join(examples, 'tavrik.ico'),
                           'cursor:3=' + os.path.join(work, 'pointer.cur')])
    blocks = check_container(tool, path, work)
    if 'old.icl.MAIN_ICON' not in blocks or 'old.icl.cursor-3' not in blocks:
        fail('old.icl: named groups missing: %s' % sorted(blocks))


def mode_res(tool, src, work):
    first_image, res, dll = build_resource_file(src, work)
    # The DLL against wrestool, group by group.
    dll_blocks = check_container(tool, os.path.join(work, dll), work, {dll + '.7': group_seven_file(first_image)})
    # The .res against the DLL: the same groups under the same names, the
    # same listing and the same files.
    status, blocks, others, files = run_tool(tool, [os.path.join(work, res)], os.path.join(work, 'res.ours'))
    if status != 0 or others != [CREDIT]:
        fail('%s: status %d, lines %s' % (res, status, others))
    _, _, _, dll_files = run_tool(tool, [os.path.join(work, dll)], os.path.join(work, 'dll.again'))
    as_dll = {dll + name[len(res):]: name for name in blocks}
    if sorted(as_dll) != sorted(dll_blocks):
        fail('%s: groups differ from the DLL\n  ours: %s\n  DLL:  %s' % (res, sorted(blocks), sorted(dll_blocks)))
    for shown, name in as_dll.items():
        compare(name, blocks.get(name), files.get(name, {}), dll_blocks.get(shown), dll_files.get(shown, {}))
    for shown in ('IDI_APP-1033', 'IDI_APP-1031', 'APP_PNG', 'cursor-POINTER', '1', 'cursor-7'):
        if '%s.%s' % (res, shown) not in blocks:
            fail('%s.%s not listed' % (res, shown))
    print('%s: %d groups, %d files compared with %s' % (res, len(blocks), sum(len(f) for f in files.values()), dll))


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


if __name__ == '__main__':
    run_modes({'toolchain': mode_toolchain, 'wine': mode_wine, 'ne': mode_ne, 'ani': mode_ani, 'res': mode_res},
              [sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]], 'tavrik-container-compare-')
