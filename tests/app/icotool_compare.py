#!/usr/bin/env python3
"""Compares the tool's decoded bitmap entries with icoutils and Pillow.

For every icon and cursor of a folder, each bitmap entry is put into an icon
of its own and run through `tavrik`; the PNG must hold the same picture as
`icotool -x` and Pillow make of the entry in the original file: the same
size, the same alpha and the same colour wherever the alpha is not 0. Both
peers take transparency from the AND mask below 32 bits. Left out, with a
count: 32-bit entries whose alpha is 0 throughout (both peers keep that
alpha, where the system and the tool use the mask), 24-bit entries for
icotool (it misreads their rows), entries a peer cannot read, and for Pillow
entries whose depth is 32 where the directory says otherwise or the reverse
(it goes by the directory); where an entry's data goes on after the mask
(Pillow reads the mask from the end of the data) only the colours of pixels
opaque in both are compared. Entries whose directory says 0 (256) and
bitmaps larger than 256 on a side are compared like every other. Every PNG
the tool encodes is also checked with pngcheck and must load in Pillow.
Usage: icotool_compare.py TAVRIK ICON_DIR
       icotool_compare.py TAVRIK PROGRAM...   (its icon groups, as wrestool -x writes them)
Exit 0 when all agree, 1 on a difference, 77 when an oracle or the input is
missing.
"""

import glob
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image, IcoImagePlugin
except ImportError:
    print("SKIP: Pillow is not importable by this python")
    sys.exit(77)

for tool in ("icotool", "pngcheck", "wrestool"):
    if shutil.which(tool) is None:
        print(f"SKIP: {tool} is not installed")
        sys.exit(77)


def bitmap_entries(data):
    """(index, directory fields, entry bytes) of every bitmap entry that lies
    wholly in the file."""
    if len(data) < 6:
        return []
    count = struct.unpack_from("<H", data, 4)[0]
    out = []
    for i in range(count):
        off = 6 + 16 * i
        if off + 16 > len(data):
            break
        w, h, cc, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, off)
        blob = data[offset:offset + size]
        if (size < 40 or offset + size > len(data)
                or blob[:4] == b"\x89PNG" or blob[:3] == b"\xff\xd8\xff"):
            continue
        out.append((i, (w, h, cc, planes, bits), blob))
    return out


def one_entry_icon(fields, blob):
    w, h, cc, _, bits = fields
    return (struct.pack("<HHH", 0, 1, 1)
            + struct.pack("<BBBBHHII", w, h, cc, 0, 1, bits, len(blob), 22) + blob)


def premultiplied(img):
    """(alpha, R*A, G*A, B*A rounded) per pixel: colour under alpha 0 does
    not count."""
    out = []
    for r, g, b, a in img.getdata():
        out.append((a, (r * a + 127) // 255, (g * a + 127) // 255, (b * a + 127) // 255))
    return out


def first_difference(ours, theirs, slack):
    if ours.size != theirs.size:
        return f"size {ours.size[0]}x{ours.size[1]} against {theirs.size[0]}x{theirs.size[1]}"
    pa, pb = premultiplied(ours), premultiplied(theirs)
    for k, (x, y) in enumerate(zip(pa, pb)):
        if x[0] != y[0] or any(abs(c - d) > slack for c, d in zip(x[1:], y[1:])):
            return f"pixel ({k % ours.size[0]},{k // ours.size[0]}): {x} against {y}"
    return None


def colour_difference(ours, theirs):
    """The first pixel opaque in both pictures whose colours differ."""
    if ours.size != theirs.size:
        return f"size {ours.size[0]}x{ours.size[1]} against {theirs.size[0]}x{theirs.size[1]}"
    for k, (x, y) in enumerate(zip(ours.getdata(), theirs.getdata())):
        if x[3] == 255 and y[3] == 255 and x != y:
            return f"pixel ({k % ours.size[0]},{k // ours.size[0]}): {x} against {y}"
    return None


def icotool_images(icon, scratch):
    """icotool's extraction of every entry, by entry index (1-based names)."""
    out = {}
    subprocess.run(["icotool", "-x", "-o", scratch, icon], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for png in glob.glob(os.path.join(scratch, "*.png")):
        stem = os.path.basename(png)[:-4]
        # NAME_INDEX_WxHxD
        parts = stem.rsplit("_", 2)
        if len(parts) == 3 and parts[1].isdigit():
            out[int(parts[1]) - 1] = png
    return out


def pillow_frames(icon):
    """Pillow's picture of every entry, by the entry's offset in the file (it
    keeps its entries in an order of its own), or None where it cannot read
    one."""
    frames = {}
    try:
        with open(icon, "rb") as f:
            ico = IcoImagePlugin.IcoFile(io.BytesIO(f.read()))
    except Exception:
        return frames
    for i, e in enumerate(ico.entry):
        offset = e["offset"] if isinstance(e, dict) else e.offset
        try:
            frames[offset] = ico.frame(i).convert("RGBA")
        except Exception:
            frames[offset] = None
    return frames


def program_icons(programs, folder):
    """The icon groups of programs as wrestool writes them, into folder."""
    for program in programs:
        subprocess.run(["wrestool", "-x", "-t", "14", "-o", folder, program], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder


def main():
    tavrik, inputs = os.path.abspath(sys.argv[1]), sys.argv[2:]
    missing = [p for p in inputs if not os.path.exists(p)]
    if missing:
        print(f"SKIP: not found: {', '.join(missing)} (the third-party corpus or wine is not there)")
        sys.exit(77)
    if os.path.isdir(inputs[0]):
        compare_folder(tavrik, inputs[0])
    else:
        with tempfile.TemporaryDirectory() as groups:
            compare_folder(tavrik, program_icons(inputs, groups))


def compare_folder(tavrik, icon_dir):
    compared = {"icotool": 0, "Pillow": 0}
    left_out = {"32-bit, alpha 0 throughout": 0, "24-bit (icotool)": 0,
                "not read by icotool": 0, "not read by Pillow": 0,
                "depth not the directory's (Pillow)": 0, "data after the mask: colour only (Pillow)": 0}
    failures = []
    icons = sorted(glob.glob(os.path.join(icon_dir, "*.ico"))
                   + glob.glob(os.path.join(icon_dir, "*.cur")))
    for icon in icons:
        name = os.path.basename(icon)
        data = open(icon, "rb").read()
        with tempfile.TemporaryDirectory() as ours, tempfile.TemporaryDirectory() as theirs:
            # The whole icon first: every PNG the tool encodes must be sound.
            subprocess.run([tavrik, os.path.abspath(icon)], cwd=ours, check=True,
                           stdout=subprocess.DEVNULL)
            for png in glob.glob(os.path.join(ours, "*.png")):
                if "bpp_" not in os.path.basename(png):
                    continue  # embedded streams pass through unchanged
                if subprocess.run(["pngcheck", "-q", png],
                                  stdout=subprocess.DEVNULL).returncode != 0:
                    failures.append(f"{os.path.basename(png)}: pngcheck fails")
                Image.open(png).load()
            peers = {"icotool": icotool_images(icon, theirs), "Pillow": pillow_frames(icon)}
            for i, fields, blob in bitmap_entries(data):
                single = os.path.join(ours, f"entry{i}")
                os.mkdir(single)
                path = os.path.join(single, "e.ico")
                open(path, "wb").write(one_entry_icon(fields, blob))
                subprocess.run([tavrik, "e.ico"], cwd=single, check=True,
                               stdout=subprocess.DEVNULL)
                out = [p for p in os.listdir(single) if p.endswith(".png")]
                if len(out) != 1:
                    failures.append(f"{name} entry {i}: {len(out)} files written")
                    continue
                mine = Image.open(os.path.join(single, out[0])).convert("RGBA")
                depth = struct.unpack_from("<H", blob, 14)[0]
                if depth == 32 and not any(stored_alpha(blob, fields)):
                    left_out["32-bit, alpha 0 throughout"] += 1
                    continue
                for peer, images in peers.items():
                    if peer == "icotool":
                        if depth == 24:
                            left_out["24-bit (icotool)"] += 1
                            continue
                        if i not in images:
                            left_out["not read by icotool"] += 1
                            continue
                        theirs_img = Image.open(images[i]).convert("RGBA")
                    else:
                        # Pillow takes the alpha channel only when the
                        # directory says 32 bits, and reads the mask from
                        # the end of the entry's data.
                        if (fields[4] == 32) != (depth == 32):
                            left_out["depth not the directory's (Pillow)"] += 1
                            continue
                        theirs_img = images.get(struct.unpack_from("<I", data, 6 + 16 * i + 12)[0])
                        if theirs_img is not None and depth != 32 and \
                                mask_end(blob, fields) != len(blob):
                            # Its mask is other bytes: the colours still count.
                            left_out["data after the mask: colour only (Pillow)"] += 1
                            diff = colour_difference(mine, theirs_img)
                            if diff:
                                failures.append(f"{name} entry {i} ({depth} bits) against "
                                                f"{peer}: {diff}")
                            continue
                        if theirs_img is None:
                            left_out["not read by Pillow"] += 1
                            continue
                    compared[peer] += 1
                    # Pillow widens 5-bit fields by another rounding.
                    diff = first_difference(mine, theirs_img, 1 if depth == 16 else 0)
                    if diff:
                        failures.append(f"{name} entry {i} ({depth} bits) against {peer}: {diff}")
    for f in failures:
        print("FAIL:", f)
    print(f"bitmap entries compared: {compared['icotool']} with icotool, "
          f"{compared['Pillow']} with Pillow; left out: "
          + ", ".join(f"{v} {k}" for k, v in left_out.items())
          + f"; {len(failures)} failures")
    sys.exit(1 if failures or compared["Pillow"] == 0 else 0)


def colour_bits(blob):
    """Where the colour bits start, as the header lays the entry out."""
    hs, depth, used = struct.unpack_from("<I", blob, 0)[0], struct.unpack_from("<H", blob, 14)[0], \
        struct.unpack_from("<I", blob, 32)[0]
    if depth <= 8:
        colours = used if 1 <= used <= 1 << depth else 1 << depth
    else:
        colours = used if 1 <= used <= 256 else 0
    start = hs if hs >= 40 and hs + 4 * colours <= len(blob) else 40
    return start + 4 * colours


def geometry(blob, fields):
    """The bitmap's width and height: the header's when both are icon sizes,
    or beyond 256 when the data holds their colour bits (within 2^24
    pixels); else the directory's, 0 read as 256."""
    bw, bh = struct.unpack_from("<ii", blob, 4)
    depth = struct.unpack_from("<H", blob, 14)[0]
    w, h = bw, int(bh / 2)
    if w >= 1 and h >= 1 and (w > 256 or h > 256):
        need = ((w * max(depth, 1) + 31) // 32) * 4 * h
        if w * h > 1 << 24 or colour_bits(blob) + need > len(blob):
            w = 0
    if not (w >= 1 and h >= 1):
        w, h = fields[0] or 256, fields[1] or 256
    return w, h


def mask_end(blob, fields):
    """Where the AND mask ends, as the header lays the entry out."""
    depth = struct.unpack_from("<H", blob, 14)[0]
    w, h = geometry(blob, fields)
    return colour_bits(blob) + ((w * depth + 31) // 32) * 4 * h + ((w + 31) // 32) * 4 * h


def stored_alpha(blob, fields):
    """The alpha bytes of a 32-bit entry's pixels, as its header lays them out."""
    hs = struct.unpack_from("<I", blob, 0)[0]
    w, h = geometry(blob, fields)
    start = hs if 40 <= hs <= len(blob) else 40
    return blob[start + 3:start + 4 * w * h:4]


if __name__ == "__main__":
    main()
