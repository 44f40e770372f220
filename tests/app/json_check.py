#!/usr/bin/env python3
"""The tool's --json document against its own listing and the files on disk.

    json_check.py TOOL SOURCE_DIR CORPUS_DIR

For every corpus file and example icon (and an animated cursor built from the
examples): the tool without options in one folder (listing and files), with
--json (and --ico) in another, with -l --json in a third. The JSON must parse;
every listed header and entry line must agree with the document's fields; the
files it names must be exactly the files written, byte for byte those of the
plain run (no entry with a file has an error; "same_as" names an earlier
group, and such a group is listed in one line with no entries); "complete"
must agree with the exit status; with -l every "file" is null and nothing is
written. A file name that is not UTF-8 comes back
whole through os.fsencode.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HEADER = re.compile(r'^(.*)\(type = (\d+),count = (\d+)\)$')
ENTRY = re.compile(r'^  \|-- (\d+)x(\d+)\tcolorcount:(\d+)\tbpp:(-?\d+)\tsz:(-?\d+)\toffset:(-?\d+)$')
BITMAP = re.compile(r'^    - bpp:(-?\d+),quad:(-?\d+),xor:(-?\d+),and:(-?\d+)$')
STREAM = re.compile(r'^    - (\d+) x (\d+) \((-?\d+)bpp\)$')
SAME = re.compile(r'^(.*): same as (.*)$')
failures = []


def fail(msg):
    failures.append(msg)
    print('FAIL: ' + msg)


def parse_listing(text):
    """[(name, type, count, [(entry fields, detail)])] in order; a group listed
    as the same as an earlier one has type None and the earlier name as count."""
    groups = []
    for line in text.decode('utf-8', 'surrogateescape').splitlines():
        m = HEADER.match(line)
        if m:
            groups.append((m.group(1), int(m.group(2)), int(m.group(3)), []))
            continue
        m = SAME.match(line)
        if m:
            groups.append((m.group(1), None, m.group(2), []))
            continue
        m = ENTRY.match(line)
        if m:
            groups[-1][3].append([tuple(int(v) for v in m.groups()), None])
            continue
        m = BITMAP.match(line) or STREAM.match(line)
        if m:
            groups[-1][3][-1][1] = ('bmp' if line.startswith('    - bpp') else 'stream',
                                    tuple(int(v) for v in m.groups()))
    return groups


def check(tool, path, work):
    label = os.path.basename(path)
    plain, js, listed = [os.path.join(work, d) for d in ('plain', 'json', 'list')]
    for d in (plain, js, listed):
        os.makedirs(d)
    p = subprocess.run([tool, path], cwd=plain, capture_output=True)
    q = subprocess.run([tool, '--json', '--ico', path], cwd=js, capture_output=True)
    r = subprocess.run([tool, '-l', '--json', path], cwd=listed, capture_output=True)
    if p.returncode != q.returncode or p.returncode not in (0, 1):
        fail('%s: exit status %d without options, %d with --json' % (label, p.returncode, q.returncode))
    try:
        doc = json.loads(q.stdout.decode('utf-8'))
        doc_list = json.loads(r.stdout.decode('utf-8'))
    except ValueError as e:
        fail('%s: not JSON: %s' % (label, e))
        return 0
    if doc['version'] != '1.1.0' or len(doc['files']) != 1:
        fail('%s: version or file count' % label)
        return 0
    f = doc['files'][0]
    if os.fsencode(f['path']) != os.fsencode(path):
        fail('%s: path %r' % (label, f['path']))
    if f['complete'] != (q.returncode == 0):
        fail('%s: complete %s, exit status %d' % (label, f['complete'], q.returncode))
    err = q.stderr.decode('utf-8', 'surrogateescape')
    if (f['error'] is None) != (err == '') or (f['error'] and err != 'tavrik: %s\n' % f['error']):
        fail('%s: error %r, standard error %r' % (label, f['error'], err))
    listing = parse_listing(p.stdout)
    if len(listing) != len(f['groups']):
        fail('%s: %d groups listed, %d in JSON' % (label, len(listing), len(f['groups'])))
        return 0
    named = set()
    seen_groups = set()
    for (name, typ, count, entries), g in zip(listing, f['groups']):
        if g['same_as'] is not None and g['same_as'] not in seen_groups:
            fail('%s: same_as %r names no earlier group' % (name, g['same_as']))
        seen_groups.add(g['name'])
        if typ is None:
            if (g['name'], g['same_as'], g['entries']) != (name, count, []):
                fail('%s: listed as the same as %r, JSON %r' % (name, count, g['same_as']))
            continue
        if g['same_as'] is not None:
            fail('%s: same_as %r but listed in full' % (name, g['same_as']))
        if (g['name'], g['type'], g['count']) != (name, typ, count):
            fail('%s: group %r' % (label, (g['name'], g['type'], g['count'])))
        if len(entries) != len(g['entries']):
            fail('%s: %d entries listed, %d in JSON' % (name, len(entries), len(g['entries'])))
            continue
        if f['kind'] in ('icon', 'cursor') and g['id'] is not None:
            fail('%s: plain file with id' % name)
        if g['group_file'] is not None:
            named.add(g['group_file'])
            data = open(os.path.join(js, g['group_file']), 'rb').read()
            if struct.unpack_from('<3H', data) != (0, typ, count):
                fail('%s: group file header' % name)
        for i, ((fields, detail), e) in enumerate(zip(entries, g['entries'])):
            got = (e['width'], e['height'], e['color_count'], e['bpp'], e['size'], e['offset'])
            if e['index'] != i or got != fields:
                fail('%s[%d]: directory %s, listed %s' % (name, i, got, fields))
            cursor = g['kind'] == 'cursor'
            if cursor != (e['hotspot_x'] is not None) or (cursor and e['hotspot_y'] != e['bpp']):
                fail('%s[%d]: hotspot' % (name, i))
            if detail is None:
                if e['format'] is not None and e['file'] is not None:
                    fail('%s[%d]: unlisted entry written' % (name, i))
            elif detail[0] == 'bmp':
                want = (e['image_bpp'], e['palette_size'], e['xor_size'], e['and_size'])
                if e['format'] != 'bmp' or want != detail[1] or e['image_width'] is None:
                    fail('%s[%d]: bitmap %s, listed %s' % (name, i, want, detail[1]))
            elif e['format'] not in ('png', 'jpeg', 'bmp') or e['palette_size'] is not None:
                fail('%s[%d]: stream %s' % (name, i, e['format']))
            elif e['file'] is not None:
                check_stream_picture('%s[%d]' % (name, i), e, os.path.join(js, e['file']))
            if e['file'] is not None:
                named.add(e['file'])
                if e['error'] is not None:
                    fail('%s[%d]: a file and an error' % (name, i))
    on_disk = set(os.listdir(js))
    if named != on_disk:
        fail('%s: JSON names %s, on disk %s' % (label, sorted(named ^ on_disk)[:4], len(on_disk)))
    plain_files = set(os.listdir(plain))
    for n in plain_files:
        if n not in on_disk or open(os.path.join(plain, n), 'rb').read() != open(os.path.join(js, n), 'rb').read():
            fail('%s: %s differs' % (label, n))
    for g in doc_list['files'][0]['groups']:
        if g['group_file'] is not None or any(e['file'] is not None for e in g['entries']):
            fail('%s: -l --json names a file' % label)
    if os.listdir(listed):
        fail('%s: -l wrote files' % label)
    return len(named)


# Bits per pixel of the Pillow modes whose depth is not in doubt (8-bit
# samples; Pillow gives 16-bit colour pictures the same modes).
MODE_BITS = {'RGB': 24, 'RGBA': 32, 'CMYK': 32}


def check_stream_picture(where, e, path):
    """A written PNG/JPEG stream's picture size (and, where Pillow's mode
    says it, its depth) as Pillow reads the file."""
    try:
        from PIL import Image
        with Image.open(path) as im:
            size, mode = im.size, im.mode
    except Exception:  # a damaged stream: the document need not describe it
        return
    if (e['image_width'], e['image_height']) != size:
        fail('%s: stream picture %s x %s, Pillow %s' % (where, e['image_width'], e['image_height'], size))
    elif mode in MODE_BITS and e['image_bpp'] <= 32 and e['image_bpp'] != MODE_BITS[mode]:
        fail('%s: stream depth %s, Pillow mode %s' % (where, e['image_bpp'], mode))


def main():
    tool, src, corpus = [os.path.abspath(a) for a in sys.argv[1:4]]
    if not os.path.isdir(corpus):
        print('skipped: corpus not found: ' + corpus)
        sys.exit(77)
    work = tempfile.mkdtemp(prefix='tavrik-json-')
    try:
        inputs = []
        for root, _, names in os.walk(corpus):
            inputs += [os.path.join(root, n) for n in sorted(names)]
        examples = os.path.join(src, 'examples')
        inputs += [os.path.join(examples, n) for n in sorted(os.listdir(examples))]
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import container_compare as cc
        from container_fixtures import WINE_DIR
        frames = [open(p, 'rb').read() for p in inputs[-3:]]
        ani = os.path.join(work, 'busy.ani')
        open(ani, 'wb').write(cc.chunk(b'RIFF', b'ACON' + cc.chunk(b'LIST', b'fram' + b''.join(cc.chunk(b'icon', f) for f in frames))))
        # A name that is not UTF-8.
        odd = os.path.join(work, os.fsdecode(b'\xff\xfe-odd\xe4.ico'))
        shutil.copy(inputs[-1], odd)
        inputs += [ani, odd]
        for p in [w for w in (os.path.join(WINE_DIR, n) for n in ('shell32.dll', 'user32.dll')) if os.path.exists(w)]:
            inputs.append(p)
        files = 0
        for i, path in enumerate(inputs):
            d = os.path.join(work, str(i))
            os.makedirs(d)
            files += check(tool, path, d)
            shutil.rmtree(d)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print('%d inputs, %d files named by the JSON checked' % (len(inputs), files))
    if failures:
        print('%d failures' % len(failures))
        sys.exit(1)


if __name__ == '__main__':
    main()
