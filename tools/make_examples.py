#!/usr/bin/env python3
"""Writes Tavrik's sample icons into examples/.

The pictures are drawn here from simple formulas, so the icons are the
project's own: a "T" badge for the program icon, a set of small bitmaps at
every depth the tool decodes (1, 4, 8, 16, 24 and 32 bits, odd widths
included), a classic icon whose black drawing and transparency come from the
palette and the AND mask, plus PNG-compressed entries. Standard library only; the output is
deterministic and committed. Run from anywhere:

    python3 tools/make_examples.py
"""

import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")


# --- pictures: functions (x, y, w, h) -> (r, g, b, a) ----------------------

def badge(x, y, w, h):
    """A rounded square with a vertical gradient and a white T."""
    u = (x + 0.5) / w
    v = (y + 0.5) / h
    r = 0.12
    dx = max(r - u, 0, u - (1 - r))
    dy = max(r - v, 0, v - (1 - r))
    if math.hypot(dx, dy) > r:
        return (0, 0, 0, 0)
    bar = 0.2 <= u <= 0.8 and 0.2 <= v <= 0.36
    stem = 0.41 <= u <= 0.59 and 0.2 <= v <= 0.82
    if bar or stem:
        return (250, 250, 250, 255)
    return (int(30 + 40 * v), int(90 + 100 * (1 - v)), int(160 + 80 * u), 255)


def rings(x, y, w, h):
    """Concentric colour rings, opaque, with a transparent black corner."""
    cx, cy = (w - 1) / 2, (h - 1) / 2
    d = math.hypot(x - cx, y - cy)
    if x == 0 and y == 0:
        return (0, 0, 0, 0)
    k = int(d * 2) % 4
    palette = [(220, 40, 40), (40, 200, 60), (50, 80, 230), (240, 210, 30)]
    r, g, b = palette[k]
    return (r, g, b, 255)


def face(x, y, w, h):
    """A classic icon face: a yellow disc drawn with a black outline, black
    eyes and a black mouth; transparent around it (through the AND mask)."""
    cx, cy = w / 2, h / 2
    px, py = x + 0.5, y + 0.5
    r = w / 2 - 0.5
    d = math.hypot(px - cx, py - cy)
    if d > r:
        return (0, 0, 0, 0)
    line = max(1.0, w / 16)
    if d > r - line:
        return (0, 0, 0, 255)
    for ex in (0.35, 0.65):
        if math.hypot(px - w * ex, py - h * 0.38) <= max(1.0, w / 14):
            return (0, 0, 0, 255)
    # The mouth: a lower arc.
    if py > cy and abs(math.hypot(px - cx, py - cy * 0.95) - r * 0.55) <= line / 2 + 0.25:
        return (0, 0, 0, 255)
    return (255, 220, 0, 255)


def glass(x, y, w, h):
    """A diagonal alpha ramp over a colour gradient (32-bit alpha)."""
    a = int(255 * (x + y) / max(1, w + h - 2))
    return (int(255 * x / max(1, w - 1)), 128, int(255 * y / max(1, h - 1)), a)


# --- encoders --------------------------------------------------------------

def png_bytes(w, h, picture):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw.extend(picture(x, y, w, h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def quantise(picture, w, h, colours):
    """Maps each pixel to the nearest of a fixed colour list (index)."""
    def nearest(c):
        return min(range(len(colours)),
                   key=lambda i: sum((a - b) ** 2 for a, b in zip(colours[i], c)))
    return [[nearest(picture(x, y, w, h)[:3]) for x in range(w)] for y in range(h)]


def bitmap_entry(w, h, depth, picture, colours=None, alpha=True):
    """A device-independent bitmap as an icon stores it: header, palette,
    pixel rows bottom-up padded to 4 bytes, then the 1-bit AND mask (set
    where the picture is transparent). alpha=False stores 32-bit pixels with
    alpha 0 throughout, as icons made before alpha did."""
    stride = ((w * depth + 31) // 32) * 4
    rows = []
    if depth <= 8:
        idx = quantise(picture, w, h, colours)
    for y in range(h):
        row = bytearray()
        if depth == 32:
            for x in range(w):
                r, g, b, a = picture(x, y, w, h)
                row += bytes((b, g, r, a if alpha else 0))
        elif depth == 24:
            for x in range(w):
                r, g, b, _ = picture(x, y, w, h)
                row += bytes((b, g, r))
        elif depth == 16:
            for x in range(w):
                r, g, b, _ = picture(x, y, w, h)
                row += struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
        else:
            acc, nbits = 0, 0
            for x in range(w):
                acc = (acc << depth) | idx[y][x]
                nbits += depth
                if nbits == 8:
                    row.append(acc)
                    acc, nbits = 0, 0
            if nbits:
                row.append(acc << (8 - nbits))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    mask_stride = ((w + 31) // 32) * 4
    mask_rows = []
    for y in range(h):
        bits = bytearray(mask_stride)
        for x in range(w):
            if picture(x, y, w, h)[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(bytes(bits))
    palette = b""
    if colours is not None:
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    image_size = stride * h + mask_stride * h
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, depth, 0, image_size, 0, 0,
                         len(colours) if colours else 0, 0)
    data = header + palette + b"".join(reversed(rows)) + b"".join(reversed(mask_rows))
    return data


def icon(entries):
    """entries: (width, height, colour count, bit count, data)."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    blobs = b""
    for w, h, count, bits, data in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, count, 0, 1, bits, len(data), offset)
        offset += len(data)
        blobs += data
    return out + blobs


TWO = [(0, 0, 0), (250, 240, 200)]
SIXTEEN = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
GREYS = [(i, i, i) for i in range(256)]
RAMP = [((i * 37) % 256, (i * 91) % 256, (i * 53) % 256) for i in range(256)]
RAMP[0] = (0, 0, 0)


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {
        # The program's own icon: three bitmap sizes and a PNG-compressed 256.
        "tavrik.ico": icon([
            (16, 16, 0, 32, bitmap_entry(16, 16, 32, badge)),
            (32, 32, 0, 32, bitmap_entry(32, 32, 32, badge)),
            (48, 48, 0, 32, bitmap_entry(48, 48, 32, badge)),
            (256, 256, 0, 32, png_bytes(256, 256, badge)),
        ]),
        # Every decoded depth, with widths that need row padding.
        "depths.ico": icon([
            (13, 11, 2, 1, bitmap_entry(13, 11, 1, rings, TWO)),
            (15, 9, 16, 4, bitmap_entry(15, 9, 4, rings, SIXTEEN)),
            (17, 10, 0, 8, bitmap_entry(17, 10, 8, rings, RAMP)),
            (9, 7, 0, 16, bitmap_entry(9, 7, 16, rings)),
            (11, 5, 0, 24, bitmap_entry(11, 5, 24, rings)),
            (7, 7, 0, 32, bitmap_entry(7, 7, 32, glass)),
        ]),
        # A 16-colour entry whose directory says 0 colours, and a grey ramp.
        "palettes.ico": icon([
            (32, 32, 0, 4, bitmap_entry(32, 32, 4, badge, SIXTEEN)),
            (24, 24, 0, 8, bitmap_entry(24, 24, 8, glass, GREYS)),
        ]),
        # A classic icon: black drawing, transparency in the AND mask only.
        "classic.ico": icon([
            (32, 32, 16, 4, bitmap_entry(32, 32, 4, face, SIXTEEN)),
            (16, 16, 16, 4, bitmap_entry(16, 16, 4, face, SIXTEEN)),
            (24, 24, 0, 8, bitmap_entry(24, 24, 8, face, RAMP)),
            (32, 32, 2, 1, bitmap_entry(32, 32, 1, face, TWO)),
            (20, 20, 0, 24, bitmap_entry(20, 20, 24, face)),
            (16, 16, 0, 32, bitmap_entry(16, 16, 32, face, alpha=False)),
        ]),
        # PNG streams below 256 x 256, as modern icons carry them.
        "png-entries.ico": icon([
            (32, 32, 0, 32, png_bytes(32, 32, glass)),
            (64, 64, 0, 32, png_bytes(64, 64, badge)),
            (256, 256, 0, 32, png_bytes(256, 256, rings)),
        ]),
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
