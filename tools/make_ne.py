#!/usr/bin/env python3
"""Writes a 16-bit Windows library (NE format) holding icon and cursor groups.

Such files (old programs, .icl icon libraries) are not made by any toolchain
on this machine, so the tests make their own. The file is a resource-only
library: an MZ header pointing at the NE header, an empty segment table, the
resource table, a resident-name table naming the module, an empty entry table,
a non-resident-name table with a description, then the resources, each
starting on an alignment unit (1 << shift bytes) and padded to a whole number
of units, as the resource table counts lengths in those units.

Each item names one group and the .ico or .cur file it comes from:

    icon:NAME=file.ico      an icon group (type 0x800E) over its images (0x8003)
    cursor:NAME=file.cur    a cursor group (0x800C) over its images (0x8001)

A NAME of decimal digits is an integer ID, anything else a string name. Images
are numbered from 1 per image type in the order the items give them. A cursor
image is the .cur entry's hotspot (its planes and bit-count fields) followed by
the image; its group entry holds the width, twice the height, one plane, the
image's bit count and the byte count with the hotspot. Groups are stored in
the order given within their type; icon groups come before cursor groups.

Standard library only. Usage:

    python3 tools/make_ne.py OUT [--shift N] [--module NAME] ITEM...
"""

import argparse
import struct
import sys

RT_CURSOR, RT_ICON, RT_GROUP_CURSOR, RT_GROUP_ICON = 0x8001, 0x8003, 0x800C, 0x800E
NE_OFFSET = 0x40
NE_HEADER_SIZE = 0x40


def read_icon_file(path):
    """The entries of an .ico / .cur file: (w, h, colours, planes, bits, image)."""
    data = open(path, 'rb').read()
    _, _, count = struct.unpack_from('<3H', data)
    entries = []
    for i in range(count):
        w, h, colours, _, planes, bits, size, offset = struct.unpack_from('<4B2H2I', data, 6 + 16 * i)
        image = data[offset:offset + size]
        if len(image) != size:
            sys.exit('%s: entry %d runs past the end of the file' % (path, i))
        entries.append((w, h, colours, planes, bits, image))
    return entries


def dib_bit_count(image):
    if image[:4] == b'\x89PNG' or len(image) < 16:
        return 32
    return struct.unpack_from('<H', image, 14)[0]


def parse_items(items):
    groups = []  # (group type, name, [(group entry bytes without id, image type, image)])
    for item in items:
        kind, _, rest = item.partition(':')
        name, _, path = rest.partition('=')
        if kind not in ('icon', 'cursor') or not name or not path:
            sys.exit('bad item %r (icon:NAME=file.ico or cursor:NAME=file.cur)' % item)
        entries = []
        for w, h, colours, planes, bits, image in read_icon_file(path):
            if kind == 'icon':
                head = struct.pack('<4B2HI', w, h, colours, 0, planes, bits, len(image))
                entries.append((head, RT_ICON, image))
            else:
                # In a .cur the planes and bit-count fields hold the hotspot.
                res = struct.pack('<2H', planes, bits) + image
                head = struct.pack('<4HI', w or 256, 2 * (h or 256), 1, dib_bit_count(image), len(res))
                entries.append((head, RT_CURSOR, res))
        groups.append((RT_GROUP_ICON if kind == 'icon' else RT_GROUP_CURSOR, name, entries))
    return groups


def build(groups, shift, module):
    unit = 1 << shift
    # Resources by type, images numbered per type.
    by_type = {RT_GROUP_ICON: [], RT_ICON: [], RT_GROUP_CURSOR: [], RT_CURSOR: []}
    next_id = {RT_ICON: 1, RT_CURSOR: 1}
    for group_type, name, entries in groups:
        body = struct.pack('<3H', 0, 1 if group_type == RT_GROUP_ICON else 2, len(entries))
        for head, image_type, image in entries:
            image_id = next_id[image_type]
            next_id[image_type] += 1
            by_type[image_type].append((str(image_id), image))
            body += head + struct.pack('<H', image_id)
        by_type[group_type].append((name, body))
    types = [t for t in (RT_GROUP_ICON, RT_ICON, RT_GROUP_CURSOR, RT_CURSOR) if by_type[t]]

    # The resource table: shift, type blocks, end word, then the names.
    blocks_size = 2 + sum(8 + 12 * len(by_type[t]) for t in types) + 2
    names = b''
    name_offsets = {}
    for t in types:
        for name, _ in by_type[t]:
            if not name.isdigit() and name not in name_offsets:
                name_offsets[name] = blocks_size + len(names)
                names += bytes([len(name)]) + name.encode('ascii')
    table_size = blocks_size + len(names) + 1

    segment_table = NE_HEADER_SIZE
    resource_table = segment_table
    resident = resource_table + table_size
    resident_names = bytes([len(module)]) + module.encode('ascii') + b'\0\0' + b'\0'
    modref = resident + len(resident_names)
    imported = modref
    imported_names = b'\0'
    entry = imported + len(imported_names)
    entry_table = b'\0'
    nonresident = NE_OFFSET + entry + len(entry_table)
    description = module + ' icons'
    nonresident_names = bytes([len(description)]) + description.encode('ascii') + b'\0\0' + b'\0'
    data_start = nonresident + len(nonresident_names)
    data_start = (data_start + unit - 1) // unit * unit

    table = struct.pack('<H', shift)
    data = b''
    for t in types:
        table += struct.pack('<HHI', t, len(by_type[t]), 0)
        for name, body in by_type[t]:
            at = data_start + len(data)
            units = (len(body) + unit - 1) // unit
            if at >> shift > 0xFFFF or units > 0xFFFF:
                sys.exit('resources do not fit with alignment shift %d' % shift)
            name_field = 0x8000 | int(name) if name.isdigit() else name_offsets[name]
            # Flags: moveable, pure, preload-free (0x1030 as 16-bit linkers write).
            table += struct.pack('<6H', at >> shift, units, 0x1030, name_field, 0, 0)
            data += body + b'\0' * (units * unit - len(body))
    table += struct.pack('<H', 0) + names + b'\0'
    assert len(table) == table_size

    header = bytearray(NE_HEADER_SIZE)
    header[0:2] = b'NE'
    header[2] = 5                                       # linker version
    header[3] = 10
    struct.pack_into('<HH', header, 0x04, entry, len(entry_table))
    struct.pack_into('<H', header, 0x0C, 0x8000)         # a library
    struct.pack_into('<H', header, 0x20, len(nonresident_names))
    struct.pack_into('<6H', header, 0x22, segment_table, resource_table, resident, modref, imported, 0)
    struct.pack_into('<I', header, 0x2C, nonresident)
    struct.pack_into('<H', header, 0x32, shift)          # segment alignment
    header[0x36] = 2                                     # Windows
    struct.pack_into('<H', header, 0x3E, 0x030A)         # Windows 3.10

    mz = bytearray(NE_OFFSET)
    mz[0:2] = b'MZ'
    struct.pack_into('<H', mz, 0x18, 0x40)               # new-style executable
    struct.pack_into('<I', mz, 0x3C, NE_OFFSET)
    out = bytes(mz) + bytes(header) + table + resident_names + imported_names + entry_table
    out += nonresident_names
    out += b'\0' * (data_start - len(out))
    return out + data


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('output')
    parser.add_argument('items', nargs='+')
    parser.add_argument('--shift', type=int, default=4, help='alignment shift (default 4)')
    parser.add_argument('--module', default='ICONS', help='module name (default ICONS)')
    args = parser.parse_args()
    if not 0 <= args.shift <= 15:
        sys.exit('alignment shift must be 0..15')
    data = build(parse_items(args.items), args.shift, args.module)
    with open(args.output, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
