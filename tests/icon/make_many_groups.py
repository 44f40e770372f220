#!/usr/bin/env python3
"""Writes a hostile program whose icon groups amplify work: GROUPS icon groups
(separate name and language entries) all point at one group resource, and
that resource names one 48-byte bitmap ENTRIES times.

    make_many_groups.py OUT [--ne] [--groups G] [--entries E]

By default a PE32 DLL of 20000 groups x 20000 entries (about 0.9 MB: a reader
that builds and decodes every group's every entry does 4 x 10^8 decodes);
--ne writes a 16-bit library of the same shape, 5000 groups by default (its
resource table must lie within 64 KiB of its header), about 0.35 MB. Small
counts give the small files the tests use. Run by hand to measure a run on it:

    python3 tests/icon/make_many_groups.py /tmp/many.dll
    /usr/bin/time -v build-release/app/tavrik -l /tmp/many.dll > /dev/null
"""

import argparse
import struct


def bitmap():
    """A 1x1 32-bit icon image: header (height doubled for the mask), one
    pixel, one mask row."""
    return struct.pack('<IiiHHIIiiII', 40, 1, 2, 1, 32, 0, 8, 0, 0, 0, 0) + b'\x10\x20\x30\xff' + b'\0' * 4


def group_resource(entries, ne):
    size = len(bitmap())
    entry = struct.pack('<4B2HIH', 1, 1, 0, 0, 1, 32, size, 1)
    return struct.pack('<3H', 0, 1, entries) + entry * entries


def align(n, unit):
    return (n + unit - 1) // unit * unit


def pe_file(groups, entries):
    image, blob = bitmap(), group_resource(entries, False)
    rva = 0x1000
    # Root (types 3 and 14), type 3's name and language directories, type
    # 14's name directory, one language directory per group, two data
    # entries, then the data.
    root = 0
    icon_names = root + 16 + 2 * 8
    icon_langs = icon_names + 16 + 8
    group_names = icon_langs + 16 + 8
    group_langs = group_names + 16 + 8 * groups
    data_entries = group_langs + 24 * groups
    image_at = align(data_entries + 32, 8)
    blob_at = align(image_at + len(image), 8)
    end = blob_at + len(blob)
    s = bytearray(end)

    def directory(at, ids, targets):
        struct.pack_into('<IIHHHH', s, at, 0, 0, 0, 0, 0, len(ids))
        for i, (n, t) in enumerate(zip(ids, targets)):
            struct.pack_into('<II', s, at + 16 + 8 * i, n, t)

    directory(root, [3, 14], [0x80000000 | icon_names, 0x80000000 | group_names])
    directory(icon_names, [1], [0x80000000 | icon_langs])
    directory(icon_langs, [1033], [data_entries])
    directory(group_names, list(range(1, groups + 1)),
              [0x80000000 | (group_langs + 24 * g) for g in range(groups)])
    for g in range(groups):
        # Every group's language entry names the one data entry of the blob.
        directory(group_langs + 24 * g, [1033], [data_entries + 16])
    struct.pack_into('<4I', s, data_entries, rva + image_at, len(image), 0, 0)
    struct.pack_into('<4I', s, data_entries + 16, rva + blob_at, len(blob), 0, 0)
    s[image_at:image_at + len(image)] = image
    s[blob_at:blob_at + len(blob)] = blob

    pe, optional_size, section_at = 0x40, 224, 0x200
    raw = align(len(s), 0x200)
    f = bytearray(section_at + raw)
    f[0:2] = b'MZ'
    struct.pack_into('<I', f, 0x3C, pe)
    f[pe:pe + 4] = b'PE\0\0'
    struct.pack_into('<HHIIIHH', f, pe + 4, 0x14C, 1, 0, 0, 0, optional_size, 0x2102)
    opt = pe + 24
    struct.pack_into('<H', f, opt, 0x10B)
    struct.pack_into('<I', f, opt + 92, 16)                  # data directories
    struct.pack_into('<II', f, opt + 96 + 16, rva, len(s))   # the resource table
    sec = opt + optional_size
    f[sec:sec + 8] = b'.rsrc\0\0\0'
    struct.pack_into('<IIII', f, sec + 8, len(s), rva, raw, section_at)
    f[section_at:section_at + len(s)] = s
    return bytes(f)


def ne_file(groups, entries):
    image, blob = bitmap(), group_resource(entries, True)
    shift, ne, table = 4, 0x40, 0x80
    unit = 1 << shift
    table_size = 2 + (8 + 12) + (8 + 12 * groups) + 2 + 1
    image_at = align(table + table_size, unit)
    blob_at = align(image_at + len(image), unit)
    end = align(blob_at + len(blob), unit)
    if end >> shift > 0xFFFF or table - ne + table_size > 0xFFFF:
        raise SystemExit('too large for a 16-bit library: at most about 5400 groups')
    f = bytearray(end)
    f[0:2] = b'MZ'
    struct.pack_into('<I', f, 0x3C, ne)
    f[ne:ne + 2] = b'NE'
    struct.pack_into('<HH', f, ne + 0x24, table - ne, table - ne + table_size)
    p = table
    struct.pack_into('<H', f, p, shift)
    p += 2
    struct.pack_into('<HHI', f, p, 0x8003, 1, 0)
    struct.pack_into('<6H', f, p + 8, image_at >> shift, align(len(image), unit) >> shift, 0x30, 0x8001, 0, 0)
    p += 20
    struct.pack_into('<HHI', f, p, 0x800E, groups, 0)
    p += 8
    for g in range(groups):
        # Every group entry gives the one blob's offset and length.
        struct.pack_into('<6H', f, p, blob_at >> shift, align(len(blob), unit) >> shift, 0x30,
                         0x8000 | (g + 1), 0, 0)
        p += 12
    f[image_at:image_at + len(image)] = image
    f[blob_at:blob_at + len(blob)] = blob
    return bytes(f)


def main():
    ap = argparse.ArgumentParser(description='A program whose many icon groups share one group resource.')
    ap.add_argument('out')
    ap.add_argument('--ne', action='store_true', help='a 16-bit library instead of a PE32 DLL')
    ap.add_argument('--groups', type=int, help='20000 (PE), 5000 (NE)')
    ap.add_argument('--entries', type=int, default=20000)
    a = ap.parse_args()
    if a.groups is None:
        a.groups = 5000 if a.ne else 20000
    if not 1 <= a.groups <= 0x7FFF or not 1 <= a.entries <= 0xFFFF:
        raise SystemExit('groups must be 1..32767 and entries 1..65535')
    data = ne_file(a.groups, a.entries) if a.ne else pe_file(a.groups, a.entries)
    with open(a.out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
