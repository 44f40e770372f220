#!/usr/bin/env python3
"""Animated GIF writing: Tavrik against Pillow and ImageMagick, same frames, one run.

Input: 30 frames of 256 x 256 pixels cut from a photograph (jd-mjpeg.jpg of the
test corpus, 960 x 720) by a window that pans 20 pixels right and 8 down per
frame, so nearly every pixel changes from frame to frame. Every writer makes a
depth-8 (at most 256 colours) looping animation with a delay of 4/100 s, once
with plain nearest-colour mapping and once with Floyd-Steinberg dithering:

  tavrik       bench_gif_write (gif_open / gif_add_frame / gif_close), frames in
               memory; the writer allocates its buffers once per file.
  Pillow       frames in memory as Image objects; plain: save(save_all=True)
               of RGB frames (Pillow builds an adaptive palette per frame);
               dithered: per frame quantize() for a 255-colour palette, then
               quantize(palette=..., dither=FLOYDSTEINBERG), then save.
  ImageMagick  convert reading the raw RGBA frames from a file (in the page
               cache), +dither or -dither FloydSteinberg.

Each side runs REPEATS times per mode (default 3); the median wall time and
the median CPU time (user + system, all threads) of one animation are
reported as frames per second, with the ratio tavrik / peer (above 1 means
tavrik is faster). The machine is shared: wall figures move with the load,
CPU figures much less.

usage: gif_write.py BENCH_GIF_WRITE [CORPUS_DIR] [REPEATS]
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

W = H = 256
COUNT = 30


def pillow():
    try:
        from PIL import Image  # noqa: F401
        return True
    except ImportError:
        return False


def make_frames(corpus, path):
    from PIL import Image
    photo = Image.open(os.path.join(corpus, "jpeg", "baseline", "jd-mjpeg.jpg")).convert("RGBA")
    with open(path, "wb") as f:
        for i in range(COUNT):
            x, y = 40 + 20 * i, 20 + 8 * i
            f.write(photo.crop((x, y, x + W, y + H)).tobytes())


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def time_command(cmd):
    cpu0, t0 = children_cpu(), time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t0, children_cpu() - cpu0


def pillow_runs(frames_path, out_dir, repeats):
    from PIL import Image
    data = open(frames_path, "rb").read()
    n = W * H * 4
    rgba = [Image.frombytes("RGBA", (W, H), data[i * n:(i + 1) * n]) for i in range(COUNT)]
    results = {}
    for mode in ("plain", "dithered"):
        walls, cpus = [], []
        for _ in range(repeats):
            cpu0, t0 = time.process_time(), time.perf_counter()
            frames = [im.convert("RGB") for im in rgba]
            if mode == "dithered":
                frames = [im.quantize(palette=im.quantize(colors=255), dither=Image.Dither.FLOYDSTEINBERG)
                          for im in frames]
            frames[0].save(os.path.join(out_dir, "pillow_%s.gif" % mode), save_all=True,
                           append_images=frames[1:], duration=40, loop=0)
            walls.append(time.perf_counter() - t0)
            cpus.append(time.process_time() - cpu0)
        results[mode] = (statistics.median(walls), statistics.median(cpus))
    return results


def imagemagick_runs(convert, frames_path, out_dir, repeats):
    results = {}
    for mode, dither in (("plain", ["+dither"]), ("dithered", ["-dither", "FloydSteinberg"])):
        walls, cpus = [], []
        for _ in range(repeats):
            wall, cpu = time_command([convert, "-size", "%dx%d" % (W, H), "-depth", "8", "rgba:" + frames_path,
                                      "-alpha", "off"] + dither +
                                     ["-colors", "256", "-delay", "4", "-loop", "0",
                                      os.path.join(out_dir, "magick_%s.gif" % mode)])
            walls.append(wall)
            cpus.append(cpu)
        results[mode] = (statistics.median(walls), statistics.median(cpus))
    return results


def tavrik_runs(program, frames_path, out_dir, repeats):
    results = {}
    for mode in ("plain", "dithered"):
        walls, cpus = [], []
        for _ in range(repeats):
            # One animation per process run, so CPU time is that of one file.
            cpu0 = children_cpu()
            out = subprocess.run([program, frames_path, str(W), str(H), str(COUNT), out_dir, "1", mode],
                                 check=True, capture_output=True, text=True).stdout
            cpus.append(children_cpu() - cpu0)
            for line in out.splitlines():
                f = line.split()
                if f[:2] == ["tavrik", mode]:
                    walls.append(float(f[3]))
        results[mode] = (statistics.median(walls), statistics.median(cpus))
    return results


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus")
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    if not pillow():
        print("Pillow is not importable by this python (Debian's is /usr/bin/python3)")
        return 1
    convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")

    with tempfile.TemporaryDirectory(prefix="tavrik-gif-bench-") as tmp:
        frames = os.path.join(tmp, "frames.rgba")
        make_frames(corpus, frames)
        sides = {"tavrik": tavrik_runs(program, frames, tmp, repeats),
                 "Pillow": pillow_runs(frames, tmp, repeats)}
        if convert:
            sides["ImageMagick"] = imagemagick_runs(convert, frames, tmp, repeats)
        sizes = {name: os.path.getsize(os.path.join(tmp, name)) for name in sorted(os.listdir(tmp))
                 if name.endswith(".gif")}

    print("GIF writing, %d frames of %dx%d photo pan, depth 8, median of %d runs" % (COUNT, W, H, repeats))
    print("%-12s %-9s %10s %10s %10s %10s" % ("writer", "mode", "wall fps", "cpu fps", "wall x", "cpu x"))
    for mode in ("plain", "dithered"):
        ours_wall, ours_cpu = sides["tavrik"][mode]
        for name, res in sides.items():
            wall, cpu = res[mode]
            ratio_wall = "" if name == "tavrik" else "%.2f" % (wall / ours_wall)
            ratio_cpu = "" if name == "tavrik" else "%.2f" % (cpu / ours_cpu)
            print("%-12s %-9s %10.1f %10.1f %10s %10s" % (name, mode, COUNT / wall, COUNT / cpu, ratio_wall, ratio_cpu))
    print("file sizes: " + ", ".join("%s %d" % (k, v) for k, v in sizes.items()))
    print("memory: tavrik allocates its frame and working buffers once per file and reuses them from "
          "frame to frame; Pillow makes new image objects for every frame; ImageMagick allocates per "
          "image as it reads and quantises. Every side writes a new file per run.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
