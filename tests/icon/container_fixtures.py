"""What the container checks share: failure reporting, skipping for missing
programs, wrestool's list of groups and one group written by it, the display
names the naming rules give, and the containers built for the checks (mingw
programs and libraries with windres resources, 16-bit libraries, wine's own
libraries).

Imported by icon/container_oracles.py and app/container_compare.py.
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
TRIPLES = ['x86_64-w64-mingw32', 'i686-w64-mingw32']
failures = []


def fail(msg):
    failures.append(msg)
    print('FAIL: ' + msg)


def need(*programs):
    for p in programs:
        if shutil.which(p) is None:
            print('skipped: %s is not installed' % p)
            sys.exit(SKIP)


LIST_LINE = re.compile(r"--type=(\d+) --name=('([^']*)'|(\d+))(?: --language=(\d+))? \[.*size=(\d+)\]")


def wrestool_groups(path):
    """wrestool's list of icon and cursor groups in stored order:
    [(type, name, is_string, language, group size)]."""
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


def wrestool_group_file(path, t, name, is_string, lang):
    """The .ico / .cur wrestool writes for one group (empty when none)."""
    cmd = ['wrestool', '-x', '-t', str(t), '-n', ('+' if is_string else '-') + name]
    if lang:
        cmd += ['-L', str(lang)]
    return subprocess.run(cmd + [path], capture_output=True).stdout


def sanitise(name):
    return ''.join(c if (c.isascii() and (c.isalnum() or c in '_-')) else '_' for c in name)


def display_names(base, groups):
    """Display names by the naming rules, from a list of groups whose first
    four fields are (type, name, is_string, language)."""
    per_name = {}
    for t, name, is_string, *_ in groups:
        per_name[(t, is_string, name)] = per_name.get((t, is_string, name), 0) + 1
    names = []
    for t, name, is_string, lang, *_ in groups:
        shown = (sanitise(name) if is_string else name)
        if per_name[(t, is_string, name)] > 1:
            shown += '-%d' % lang
        names.append('%s.%s%s' % (base, 'cursor-' if t == 12 else '', shown))
    return names


def image_height(image):
    """An image's height from its own header (half a bitmap's, a PNG's IHDR);
    0 when it cannot be read."""
    if image[:8] == b'\x89PNG\r\n\x1a\n' and image[12:16] == b'IHDR' and len(image) >= 24:
        return struct.unpack_from('>I', image, 20)[0]
    if len(image) >= 12 and struct.unpack_from('<I', image, 0)[0] == 12:
        return struct.unpack_from('<H', image, 6)[0] // 2
    if len(image) >= 40 and struct.unpack_from('<I', image, 0)[0] >= 40:
        h = struct.unpack_from('<i', image, 8)[0]
        return h // 2 if h > 0 else 0
    return 0


def cursor_heights_from_images(data):
    """A .cur whose entries' heights are set from their images' headers, as
    the reader builds them (wrestool copies the group's halved height, which
    some resource compilers store undoubled); a side of 256 is 0."""
    out = bytearray(data)
    for i in range(struct.unpack_from('<H', data, 4)[0]):
        size, offset = struct.unpack_from('<2I', data, 6 + 16 * i + 8)
        h = image_height(data[offset:offset + size])
        if 1 <= h <= 256:
            out[6 + 16 * i + 1] = h & 0xFF
    return bytes(out)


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


def build_toolchain_programs(src, work):
    """With each mingw toolchain, a resource-only library and an ordinary
    program holding RC's groups (examples/' icons and pointer.cur, made from
    the first entry of depths.ico). Returns (the cursor's image,
    [(triple, file name in work)])."""
    need('wrestool', *[t + '-windres' for t in TRIPLES], *[t + '-gcc' for t in TRIPLES])
    for name in ('depths.ico', 'palettes.ico', 'png-entries.ico', 'tavrik.ico'):
        shutil.copy(os.path.join(src, 'examples', name), work)
    first_image = make_cursor(os.path.join(work, 'depths.ico'), os.path.join(work, 'pointer.cur'))
    with open(os.path.join(work, 'res.rc'), 'w') as f:
        f.write(RC)
    with open(os.path.join(work, 'stub.c'), 'w') as f:
        f.write('int stub(void) { return 0; }\n')
    with open(os.path.join(work, 'main.c'), 'w') as f:
        f.write('int main(void) { return 0; }\n')
    built = []
    for triple in TRIPLES:
        obj = os.path.join(work, triple + '.o')
        subprocess.run([triple + '-windres', 'res.rc', '-O', 'coff', '-o', obj], cwd=work, check=True)
        for out, flags in ((triple + '.dll', ['-shared', '-nostdlib', '-Wl,-e,0', 'stub.c']),
                           (triple + '.exe', ['main.c'])):
            subprocess.run([triple + '-gcc', *flags, '-o', out, obj], cwd=work, check=True)
            built.append((triple, out))
    return first_image, built


def build_resource_file(src, work, triple='x86_64-w64-mingw32'):
    """RC's groups compiled by windres into a .res, and a resource-only DLL
    linked from that same .res (converted to an object by windres, as ld
    takes no .res). Returns (the cursor's image, res file name, DLL file name)
    in work."""
    need('wrestool', triple + '-windres', triple + '-gcc')
    for name in ('depths.ico', 'palettes.ico', 'png-entries.ico', 'tavrik.ico'):
        shutil.copy(os.path.join(src, 'examples', name), work)
    first_image = make_cursor(os.path.join(work, 'depths.ico'), os.path.join(work, 'pointer.cur'))
    with open(os.path.join(work, 'res.rc'), 'w') as f:
        f.write(RC)
    with open(os.path.join(work, 'stub.c'), 'w') as f:
        f.write('int stub(void) { return 0; }\n')
    subprocess.run([triple + '-windres', 'res.rc', '-O', 'res', '-o', 'app.res'], cwd=work, check=True)
    subprocess.run([triple + '-windres', 'app.res', '-O', 'coff', '-o', 'app-res.o'], cwd=work, check=True)
    subprocess.run([triple + '-gcc', '-shared', '-nostdlib', '-Wl,-e,0', 'stub.c', 'app-res.o', '-o', 'app.dll'],
                   cwd=work, check=True)
    return first_image, 'app.res', 'app.dll'


def group_seven_file(first_image):
    """The file group 7 of RC gives: of its two entries only the one naming a
    real image (the cursor's, as an icon image) is kept."""
    return (struct.pack('<3H', 0, 1, 1) + bytes([16, 16, 0, 0])
            + struct.pack('<2H2I', 1, 32, len(first_image), 22) + first_image)


def wine_libraries():
    """wine64's own shell32.dll and user32.dll that are installed; skips the
    check when neither is."""
    paths = [os.path.join(WINE_DIR, n) for n in ('shell32.dll', 'user32.dll')]
    paths = [p for p in paths if os.path.exists(p)]
    if not paths:
        print('skipped: wine64 libraries are not installed')
        sys.exit(SKIP)
    return paths


def make_ne(src, path, shift, groups):
    """A 16-bit library by tools/make_ne.py; groups are its 'kind:name=file'
    arguments."""
    subprocess.run([sys.executable, os.path.join(src, 'tools', 'make_ne.py'), path, '--shift', str(shift),
                    *groups], check=True)


def run_modes(modes, args, prefix, cleanup=()):
    """Runs modes[args[0]] with (args[1], args[2], a scratch folder), then
    exits 1 when anything failed. cleanup: further folders to remove."""
    mode, first, src = args[0], args[1], os.path.abspath(args[2])
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        modes[mode](first, src, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        for d in cleanup:
            shutil.rmtree(d, ignore_errors=True)
    if failures:
        print('%d failures' % len(failures))
        sys.exit(1)
    print('all agree')
