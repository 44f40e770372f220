#!/usr/bin/env python3
"""Icons made by `tavrik --create` against readers and resamplers nobody here wrote.

Pictures: the project's sample icon taken apart (its 256 PNG and its 48, 32
and 16 bitmaps as separate inputs), corpus photographs (JPEG, 480 x 360 and
1024 x 768), a halftone BMP scan, and a 1024 x 1024 drawing made here: hard-edged
shapes of one colour each on transparency whose hidden colour is black.
Each is made into a 7-size icon (--sizes 256,128,64,48,32,24,16), the
sample's parts also into an icon of their own sizes, and one photograph into
a cursor. For every file:
  - Pillow opens it and lists the same sizes, and decodes every entry to the
    same RGBA as the tool's own file for that entry;
  - `icotool -l` lists the same entries (size, depth, hotspot);
  - ImageMagick `identify` reads every frame at its size;
  - each reduction is within 35 dB PSNR (premultiplied RGBA) of Pillow's
    LANCZOS or BOX reduction of the same source to the same fitted size;
  - in the drawing, every pixel that is not fully transparent keeps its
    shape's colour exactly (no dark fringe from the black under alpha 0).
Usage: create_oracles.py TAVRIK SOURCE_DIR CORPUS_DIR
Exit 0 when all hold, 1 on a difference, 77 when an oracle is missing.
"""

import glob
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image, ImageDraw
except ImportError:
    print("SKIP: Pillow is not importable by this python")
    sys.exit(77)
for prog in ("icotool", "identify"):
    if shutil.which(prog) is None:
        print(f"SKIP: {prog} is not installed")
        sys.exit(77)

TOOL, SOURCE, CORPUS = (os.path.abspath(a) for a in sys.argv[1:4])
SIZES = [256, 128, 64, 48, 32, 24, 16]
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def tool(args, cwd):
    r = subprocess.run([TOOL] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       capture_output=True, env=dict(os.environ, LC_ALL="C"))
    return r.returncode, r.stdout.decode("latin-1") + r.stderr.decode("latin-1")


def directory(path):
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    out = []
    for i in range(count):
        w, h, cc, _, p, b, size, off = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        out.append(dict(w=w or 256, h=h or 256, planes=p, bits=b, size=size, off=off,
                        png=data[off:off + 4] == b"\x89PNG"))
    return kind, out


def fitted(w, h, side):
    """The picture's size and margins inside the square, as the tool places it."""
    longer = max(w, h)
    sw = side if w == longer else max(1, (w * side * 2 + longer) // (2 * longer))
    sh = side if h == longer else max(1, (h * side * 2 + longer) // (2 * longer))
    return sw, sh, (side - sw) // 2, (side - sh) // 2


def premultiplied(im):
    px = im.convert("RGBA").tobytes()
    out = []
    for i in range(0, len(px), 4):
        a = px[i + 3]
        out += [px[i] * a / 255.0, px[i + 1] * a / 255.0, px[i + 2] * a / 255.0, a]
    return out


def psnr(a, b):
    pa, pb = premultiplied(a), premultiplied(b)
    se = sum((x - y) ** 2 for x, y in zip(pa, pb))
    return 99.0 if se == 0 else 10 * math.log10(255 * 255 * len(pa) / se)


def tool_entries(ico, work):
    """The tool's file for each directory entry, in directory order."""
    outdir = os.path.join(work, "split")
    shutil.rmtree(outdir, ignore_errors=True)
    os.mkdir(outdir)
    rc, log = tool([ico], outdir)
    if rc != 0:
        fail(f"{ico}: the tool cannot take it apart: {log}")
        return []
    _, d = directory(ico)
    name = os.path.basename(ico)
    files = []
    for i, e in enumerate(d):
        # Sizes are distinct within each file made here.
        pat = os.path.join(outdir, f"{name}.{e['w']}x{e['h']}_*bpp*.png")
        found = sorted(glob.glob(pat))
        files.append(Image.open(found[0]).convert("RGBA") if found else None)
        if not found:
            fail(f"{ico}: no file {pat}")
    return files


def check_oracles(ico, work, cursor=False):
    kind, d = directory(ico)
    mine = tool_entries(ico, work)
    label = os.path.basename(ico)
    # Pillow: the sizes, and every entry's pixels.
    im = Image.open(ico)
    sizes = sorted({(e["w"], e["h"]) for e in d})
    if cursor:
        # Pillow's cursor reader shows one entry, the largest.
        im.load()
        if im.size != max(sizes):
            fail(f"{label}: Pillow opens it as {im.size}, the largest entry is {max(sizes)}")
    elif sorted(im.info.get("sizes", [])) != sizes:
        fail(f"{label}: Pillow lists {sorted(im.info.get('sizes', []))}, the directory {sizes}")
    if not cursor:
        for e, t in zip(d, mine):
            frame = im.ico.getimage((e["w"], e["h"])).convert("RGBA")
            if t is not None and frame.tobytes() != t.tobytes():
                fail(f"{label}: Pillow decodes the {e['w']}x{e['h']} entry differently")
    # icotool -l
    out = subprocess.run(["icotool", "-l", ico], capture_output=True, text=True).stdout
    listed = []
    for line in out.splitlines():
        f = dict(re.findall(r"--([a-z-]+)=(\d+)", line))
        listed.append((int(f["width"]), int(f["height"]),
                       (int(f["hotspot-x"]), int(f["hotspot-y"])) if cursor else int(f["bit-depth"])))
    want = [(e["w"], e["h"], (e["planes"], e["bits"]) if cursor else 32) for e in d]
    if listed != want:
        fail(f"{label}: icotool lists {listed}, the directory {want}")
    # ImageMagick identify
    r = subprocess.run(["identify", ico], capture_output=True, text=True)
    frames = re.findall(r" (?:ICO|CUR|PNG) (\d+)x(\d+) ", r.stdout)
    if r.returncode != 0 or [(int(w), int(h)) for w, h in frames] != [(e["w"], e["h"]) for e in d]:
        fail(f"{label}: identify reads {frames} (status {r.returncode}), "
             f"the directory {[(e['w'], e['h']) for e in d]}")
    print(f"{label}: {len(d)} entries ({', '.join(str(e['w']) + ('p' if e['png'] else '') for e in d)})"
          f" - Pillow, icotool, identify agree")
    return d, mine


def check_quality(src_path, d, mine, drawing_colours=None, dithered=False):
    src = Image.open(src_path).convert("RGBA")
    worst = 99.0
    for e, t in zip(d, mine):
        side = e["w"]
        sw, sh, mx, my = fitted(src.width, src.height, side)
        if t is None or max(src.size) < side:
            continue
        ours = t.crop((mx, my, mx + sw, my + sh))
        if max(src.size) == side:
            continue  # copied, not reduced
        lz = psnr(ours, src.resize((sw, sh), Image.LANCZOS))
        bx = psnr(ours, src.resize((sw, sh), Image.BOX))
        note = ""
        if dithered:
            # A halftone scan: at fractional ratios the two peers themselves
            # differ widely; ours must be nearer to each than they are to
            # each other.
            peers = psnr(src.resize((sw, sh), Image.LANCZOS), src.resize((sw, sh), Image.BOX))
            note = f" (LANCZOS vs BOX: {peers:4.1f} dB)"
            if min(lz, bx) < peers:
                fail(f"{src_path} -> {sw}x{sh}: {lz:.1f} / {bx:.1f} dB, the peers agree to {peers:.1f}")
        print(f"  {os.path.basename(src_path)} -> {sw}x{sh}: {lz:5.1f} dB vs LANCZOS, "
              f"{bx:5.1f} dB vs BOX{note}")
        if dithered:
            continue
        worst = min(worst, max(lz, bx))
        if max(lz, bx) < 35:
            fail(f"{src_path} -> {sw}x{sh}: {lz:.1f} / {bx:.1f} dB, below 35 against both")
        if drawing_colours is not None:
            px = t.tobytes()
            for i in range(0, len(px), 4):
                if px[i + 3] != 0 and tuple(px[i:i + 3]) not in drawing_colours:
                    fail(f"{src_path} {side}: pixel {i // 4 % side},{i // 4 // side} "
                         f"RGBA {tuple(px[i:i + 4])} is not a shape's colour (fringe)")
                    break
    return worst


def main():
    work = tempfile.mkdtemp(prefix="tavrik-create-")
    try:
        # The sample icon's pictures.
        rc, log = tool([os.path.join(SOURCE, "examples", "tavrik.ico")], work)
        parts = sorted(glob.glob(os.path.join(work, "tavrik.ico.*.png")))
        if rc != 0 or len(parts) != 4:
            fail(f"the sample icon does not come apart into 4 pictures: {log}")
            return
        big = [p for p in parts if "256x256" in p][0]
        # The drawing: hard edges, one colour per shape, black under alpha 0.
        drawing = os.path.join(work, "drawing.png")
        # Shapes 192 pixels apart: no output pixel, even at 16, covers two.
        colours = {(230, 40, 30), (20, 120, 240), (250, 250, 250)}
        d_im = Image.new("RGBA", (1024, 1024), (0, 0, 0, 0))
        g = ImageDraw.Draw(d_im)
        g.ellipse((64, 64, 448, 448), fill=(230, 40, 30, 255))
        g.polygon([(64, 640), (448, 640), (256, 960)], fill=(20, 120, 240, 255))
        g.rectangle((640, 64, 703, 960), fill=(250, 250, 250, 255))
        d_im.save(drawing)
        pictures = [
            (big, None),
            (drawing, colours),
            (os.path.join(CORPUS, "jpeg/baseline/pillow-flower.jpg"), None),
            (os.path.join(CORPUS, "jpeg/baseline/pillow-junk_jpeg_header.jpg"), None),
        ]
        # A halftone scan, held to the peers' own agreement.
        scan = os.path.join(CORPUS, "bmp/real/ljt-vgl_6548_0026a.bmp")
        worst = 99.0
        for i, (pic, cols) in enumerate(pictures + [(scan, None)]):
            ico = os.path.join(work, f"made{i}.ico")
            rc, log = tool(["--create", ico, "--sizes", ",".join(map(str, SIZES)), pic], work)
            if rc != 0:
                fail(f"--create from {pic}: status {rc}: {log}")
                continue
            d, mine = check_oracles(ico, work)
            worst = min(worst, check_quality(pic, d, mine, cols, dithered=pic == scan))
        # The sample's parts at their own sizes, and all as PNG.
        for extra in ([], ["--png"]):
            ico = os.path.join(work, "parts.ico")
            rc, log = tool(["--create", ico] + extra + parts, work)
            if rc != 0:
                fail(f"--create from the sample's parts: {log}")
            else:
                check_oracles(ico, work)
        # A cursor.
        cur = os.path.join(work, "made.cur")
        rc, log = tool(["--create", cur, "--hotspot", "100,50", "--sizes", "64,32",
                        os.path.join(CORPUS, "jpeg/baseline/pillow-flower.jpg")], work)
        if rc != 0:
            fail(f"--create a cursor: {log}")
        else:
            check_oracles(cur, work, cursor=True)
        print(f"worst reduction of a photograph or drawing: {worst:.1f} dB against the nearer of Pillow's LANCZOS and BOX")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
print("all agree")
