#!/usr/bin/env python3
"""Compares the tool's decoding of 32-bit bitmap entries with icoutils.

For every icon of a folder, runs `tavrik` and `icotool -x` into scratch
folders and checks that each 32-bit bitmap entry decodes to the same RGBA
pixels in both. Also checks every PNG the tool writes with pngcheck and that
Pillow reads it. Usage: icotool_compare.py TAVRIK ICON_DIR
Exit 0 when all agree, 1 on a difference, 77 when an oracle is missing.
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    print("SKIP: Pillow is not importable by this python")
    sys.exit(77)

for tool in ("icotool", "pngcheck"):
    if shutil.which(tool) is None:
        print(f"SKIP: {tool} is not installed")
        sys.exit(77)


def entries(path):
    data = open(path, "rb").read()
    if len(data) < 6:
        return []
    count = struct.unpack_from("<H", data, 4)[0]
    out = []
    for i in range(count):
        off = 6 + 16 * i
        if off + 16 > len(data):
            break
        w, h, cc, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, off)
        blob = data[offset:offset + size]
        out.append((i, w, h, cc, bits, blob))
    return out


def main():
    tavrik, icon_dir = sys.argv[1], sys.argv[2]
    compared = 0
    skipped = 0
    failures = []
    for icon in sorted(glob.glob(os.path.join(icon_dir, "*.ico"))):
        name = os.path.basename(icon)
        stem = name[:-4]
        with tempfile.TemporaryDirectory() as ours, tempfile.TemporaryDirectory() as theirs:
            subprocess.run([tavrik, os.path.abspath(icon)], cwd=ours, check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run(["icotool", "-x", "-o", theirs, icon], check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Files the tool encoded itself (embedded streams pass through
            # unchanged and may be broken in the source icon).
            for png in glob.glob(os.path.join(ours, "*.png")):
                if not re.search(r"_\d+bpp_\d+\.png$", png):
                    continue
                if subprocess.run(["pngcheck", "-q", png],
                                  stdout=subprocess.DEVNULL).returncode != 0:
                    failures.append(f"{os.path.basename(png)}: pngcheck fails")
                Image.open(png).load()
            seen = {}
            for i, w, h, cc, bits, blob in entries(icon):
                if w == 0 or h == 0 or blob[:4] == b"\x89PNG" or len(blob) < 40:
                    continue
                depth = struct.unpack_from("<H", blob, 14)[0]
                if depth != 32 or cc != 0:
                    continue
                ours_name = f"{name}.{w}x{h}_32bpp_0.png"
                seen.setdefault(ours_name, []).append(i)
            for ours_name, indexes in seen.items():
                if len(indexes) > 1:
                    continue  # a later entry of the same size replaced the file
                i = indexes[0]
                w, h = ours_name.split(".")[-2].split("_")[0].split("x")
                theirs_name = f"{stem}_{i + 1}_{w}x{h}x32.png"
                a = os.path.join(ours, ours_name)
                b = os.path.join(theirs, theirs_name)
                if not os.path.exists(b):
                    skipped += 1  # icotool could not extract this icon
                    continue
                pa = Image.open(a).convert("RGBA")
                pb = Image.open(b).convert("RGBA")
                compared += 1
                if pa.size != pb.size or pa.tobytes() != pb.tobytes():
                    failures.append(f"{name} entry {i + 1}: pixels differ from icotool")
    for f in failures:
        print("FAIL:", f)
    print(f"{compared} 32-bit bitmap entries compared with icotool "
          f"({skipped} that icotool could not extract), {len(failures)} failures")
    sys.exit(1 if failures or compared == 0 else 0)


if __name__ == "__main__":
    main()
