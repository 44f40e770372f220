#!/usr/bin/env python3
"""The gallery page in a real browser (Debian's chromium, headless, driven
through the DevTools protocol by browser.py).

    gallery_browser.py TOOL SOURCE_DIR [--screenshot PNG]

The tool takes apart, with --gallery, the project's example icons, an icon
cut short, a DLL built with the mingw toolchain holding icon and cursor
groups, an animated cursor of three cursors played in a stored sequence at
stored rates, and copies of an icon under hostile names (markup, quotes,
'#', '%', '&', spaces, a scheme, bytes that are not UTF-8). The output
folder is then moved elsewhere and its page opened from there:

- every image element is marked loaded in the DOM chromium's --dump-dom
  prints;
- every image element loads, at the size the page gives it, and links to
  its file; the images are exactly the files written; no request leaves the
  folder;
- a known image's pixels appear at its place in a screenshot, its
  transparent pixels showing the light checkerboard, and the dark one after
  a click on the switch; a cursor's hotspot is marked on its pixel;
- the animation, paused and sought to times inside each step, shows the
  frame of the stored sequence at the stored rates;
- the hostile names stay text: no markup, script or dialog comes of them,
  the headings read as the names, and their images load;
- the filter box keeps what it is asked for;
- with JavaScript disabled, the images, the screenshot, the switch and the
  animation all hold the same;
- a second run with a size filter and the page in another folder shows the
  entries left out as not written, and links into the output folder.

With --screenshot the top of the page is also saved as a small PNG (the
README's picture). Exits 77 (skipped) when chromium, Pillow or the mingw
toolchain is missing.
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'icon'))
from browser import FLAGS, Browser, find_chromium  # noqa: E402
from container_fixtures import RC, make_cursor  # noqa: E402

SKIP = 77
failures = []


def fail(msg):
    failures.append(msg)
    print('FAIL: ' + msg)


def check(ok, msg):
    if not ok:
        fail(msg)
    return ok


try:
    from PIL import Image
except ImportError:
    Image = None

LIGHT = [(255, 255, 255), (203, 203, 203)]
DARK = [(42, 42, 42), (26, 26, 26)]
HOT = (224, 0, 0)

# --- inputs ------------------------------------------------------------------

FRAME_COLOURS = [(220, 30, 30), (30, 170, 60), (40, 80, 220)]
SEQUENCE = [0, 1, 2, 1]
RATES = [30, 15, 45, 15]  # jiffies: steps start at 0, 500, 750 and 1500 ms of 1750


def riff_chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')


def cursor_frame(colour, hotspot):
    """A 32x32 cursor of one 32-bit bitmap: a disc of the colour on
    transparency."""
    w = h = 32
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            inside = (x - 15.5) ** 2 + (y - 15.5) ** 2 <= 13 ** 2
            r, g, b = colour
            row += bytes((b, g, r, 255)) if inside else bytes(4)
        rows.append(bytes(row))
    header = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0)
    image = header + b''.join(reversed(rows)) + bytes(4 * h)
    return (struct.pack('<3H', 0, 2, 1) + struct.pack('<4B2H2I', w, h, 0, 0, hotspot[0], hotspot[1], len(image), 22)
            + image)


def animated_cursor():
    frames = [cursor_frame(c, (16, 16)) for c in FRAME_COLOURS]
    anih = struct.pack('<9I', 36, len(frames), len(SEQUENCE), 0, 0, 0, 0, 10, 3)
    body = (b'ACON' + riff_chunk(b'anih', anih) + riff_chunk(b'rate', struct.pack('<4I', *RATES))
            + riff_chunk(b'seq ', struct.pack('<4I', *SEQUENCE))
            + riff_chunk(b'LIST', b'fram' + b''.join(riff_chunk(b'icon', f) for f in frames)))
    return riff_chunk(b'RIFF', body)


def build_dll(src, work):
    """A resource DLL linked by mingw-w64 with the container tests' groups:
    examples' icons by number and string name, one name in two languages, a
    PNG icon, and cursor groups whose cursor has its hotspot at (3, 5)."""
    triple = 'x86_64-w64-mingw32'
    for name in ('depths.ico', 'palettes.ico', 'png-entries.ico', 'tavrik.ico'):
        shutil.copy(os.path.join(src, 'examples', name), work)
    make_cursor(os.path.join(work, 'depths.ico'), os.path.join(work, 'pointer.cur'))
    with open(os.path.join(work, 'res.rc'), 'w') as f:
        f.write(RC)
    with open(os.path.join(work, 'stub.c'), 'w') as f:
        f.write('int stub(void) { return 0; }\n')
    subprocess.run([triple + '-windres', 'res.rc', '-O', 'coff', '-o', 'res.o'], cwd=work, check=True)
    subprocess.run([triple + '-gcc', '-shared', '-nostdlib', '-Wl,-e,0', 'stub.c', 'res.o', '-o', 'app.dll'],
                   cwd=work, check=True)
    return os.path.join(work, 'app.dll')


# Names under which depths.ico is copied, and the text each must read as.
HOSTILE = [
    (b'a b#c%d&e.ico', 'a b#c%d&e.ico'),
    (b'<img src=x onerror=alert(1)>.ico', '<img src=x onerror=alert(1)>.ico'),
    (b'<script>alert(2)</script>.ico'.replace(b'/', b'\\'), '<script>alert(2)<\\script>.ico'),
    (b'"double" \'single\'.ico', '"double" \'single\'.ico'),
    (b'javascript:alert(3).ico', 'javascript:alert(3).ico'),
    (b'\xff\xfe latin-1 \xe9.ico', '\\xFF\\xFE latin-1 \\xE9.ico'),
    ('caf\u00e9 \u6587.ico'.encode(), 'caf\u00e9 \u6587.ico'),
]


def make_inputs(src, work):
    """The inputs in work/in, in the order they are given."""
    inp = os.path.join(work, 'in')
    os.makedirs(inp)
    names = []
    with open(os.path.join(inp, 'busy.ani'), 'wb') as f:
        f.write(animated_cursor())
    names.append('busy.ani')
    build = os.path.join(work, 'dll')
    os.makedirs(build)
    shutil.copy(build_dll(src, build), inp)
    names.append('app.dll')
    for n in ('classic.ico', 'depths.ico', 'palettes.ico', 'png-entries.ico', 'tavrik.ico'):
        shutil.copy(os.path.join(src, 'examples', n), inp)
        names.append(n)
    # classic.ico cut inside its third image: the rest runs past the end.
    data = open(os.path.join(src, 'examples', 'classic.ico'), 'rb').read()
    third = struct.unpack_from('<I', data, 6 + 2 * 16 + 12)[0]
    with open(os.path.join(inp, 'cut.ico'), 'wb') as f:
        f.write(data[:third + 50])
    names.append('cut.ico')
    depths = open(os.path.join(src, 'examples', 'depths.ico'), 'rb').read()
    for raw, _ in HOSTILE:
        with open(os.path.join(inp.encode(), raw), 'wb') as f:
            f.write(depths)
        names.append(raw)
    return [os.path.join(b'in', n if isinstance(n, bytes) else n.encode()) for n in names]


# --- page helpers --------------------------------------------------------------

LOAD_ALL = '''(async () => {
  const pause = ms => new Promise(r => setTimeout(r, ms));
  for (let y = 0; y < document.documentElement.scrollHeight; y += innerHeight / 2) {
    scrollTo(0, y);
    await pause(30);
  }
  scrollTo(0, 0);
  const start = performance.now();
  while ([...document.images].some(i => !i.complete) && performance.now() - start < 60000) await pause(50);
  return [...document.images].filter(i => !i.complete).length;
})()'''

IMAGES = '''[...document.images].map(i => ({src: i.getAttribute('src'), url: i.src, ok: i.complete && i.naturalWidth > 0,
  w: i.naturalWidth, h: i.naturalHeight, aw: +i.getAttribute('width'), ah: +i.getAttribute('height'),
  player: !!i.closest('.st'), link: i.closest('a') ? i.closest('a').href : null}))'''


def rect_of(page, selector, index=0):
    return page.eval('''(() => { const e = document.querySelectorAll(%r)[%d]; if (!e) return null;
      e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();
      return {x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height}; })()''' % (selector, index))


def wait_images_complete(page, selector):
    """Waits (in the browser) until the images matching selector are loaded;
    works without page scripts, which only the page's own are."""
    return page.eval('''(async () => { const s = performance.now();
      while ([...document.querySelectorAll(%r)].some(i => !i.complete) && performance.now() - s < 30000)
        await new Promise(r => setTimeout(r, 50));
      return [...document.querySelectorAll(%r)].every(i => i.complete && i.naturalWidth > 0); })()'''
                     % (selector, selector))


def load(path):
    return Image.open(path)


def find_picture(shot, png, backgrounds, near):
    """Where png appears in the screenshot crop shot (an offset within 3
    pixels of near, which is where the page put it), or None: opaque pixels
    exactly, transparent ones one of the backgrounds, the others their blend
    with one of them."""
    s = load(shot).convert('RGB')
    im = load(png).convert('RGBA')
    w, h = im.size
    px = im.load()
    sp = s.load()
    for dy in range(max(0, near[1] - 3), near[1] + 4):
        for dx in range(max(0, near[0] - 3), near[0] + 4):
            if dx + w > s.size[0] or dy + h > s.size[1]:
                continue
            good = True
            for y in range(h):
                for x in range(w):
                    r, g, b, a = px[x, y]
                    got = sp[dx + x, dy + y]
                    if a == 255:
                        want = [(r, g, b)]
                    else:
                        want = [tuple((a * c + (255 - a) * k + 127) // 255 for c, k in zip((r, g, b), bg))
                                for bg in backgrounds]
                    if not any(all(abs(p - q) <= 2 for p, q in zip(got, wt)) for wt in want):
                        good = False
                        break
                if not good:
                    break
            if good:
                return (dx, dy)
    return None


def picture_at(page, work, src_end, png, backgrounds, label):
    """The image whose src ends with src_end is shown with png's pixels at
    its place; returns its page position."""
    selector = 'img[src$="%s"]:not(.st img)' % src_end
    r = rect_of(page, selector)
    if not check(r is not None, '%s: no image %s' % (label, src_end)):
        return None
    wait_images_complete(page, selector)
    margin = 4
    clip = {'x': int(r['x']) - margin, 'y': int(r['y']) - margin,
            'width': int(r['width']) + 2 * margin + 1, 'height': int(r['height']) + 2 * margin + 1}
    shot = page.screenshot(os.path.join(work, label + '.png'), clip)
    found = find_picture(shot, png, backgrounds, (round(r['x']) - clip['x'], round(r['y']) - clip['y']))
    check(found is not None, '%s: %s is not shown with its pixels at its place (%s)' % (label, src_end, shot))
    if found is None:
        return None
    return (clip['x'] + found[0], clip['y'] + found[1])


def click(page, selector):
    r = rect_of(page, selector)
    x, y = r['x'] + r['width'] / 2, r['y'] + r['height'] / 2
    sy = page.eval('scrollY')
    for kind in ('mousePressed', 'mouseReleased'):
        page.call('Input.dispatchMouseEvent', type=kind, x=x, y=y - sy, button='left', clickCount=1)


def frame_shown(page, work, at_ms, label):
    """Seeks every animation of the page to at_ms, paused, and returns the
    frame whose colour fills the player's centre (None when none does)."""
    ids = page.animation_ids
    page.call('Animation.setPaused', animations=ids, paused=True)
    page.call('Animation.seekAnimations', animations=ids, currentTime=at_ms)
    r = rect_of(page, '.st')
    shot = page.screenshot(os.path.join(work, '%s-%d.png' % (label, at_ms)),
                           {'x': r['x'], 'y': r['y'], 'width': r['width'], 'height': r['height']})
    centre = load(shot).convert('RGB').getpixel((16, 16))
    for k, c in enumerate(FRAME_COLOURS):
        if all(abs(p - q) <= 2 for p, q in zip(centre, c)):
            return k
    return None


def check_animation(page, work, label):
    """The player shows, near the start and near the end of each step, that
    step's frame. Four steps of equal length would show other frames near
    the end of the first and of the third step, and a player ignoring the
    sequence would show frame 0 again in the fourth."""
    events = page.b.take_events('Animation.animationStarted', page.s)
    page.animation_ids = [e['params']['animation']['id'] for e in events
                          if e['params']['animation'].get('name', '').startswith('a1f')]
    if not check(len(page.animation_ids) == 3, '%s: %d frame animations started, not 3'
                 % (label, len(page.animation_ids))):
        return
    starts = [0]
    for rate in RATES:
        starts.append(starts[-1] + rate * 1000 / 60)
    seen = []
    for step, frame in enumerate(SEQUENCE):
        for part in (0.1, 0.9):
            at = int(starts[step] + part * (starts[step + 1] - starts[step]))
            shown = frame_shown(page, work, at, label)
            seen.append((at, shown))
            check(shown == frame, '%s: at %d ms frame %s shows, not frame %d' % (label, at, shown, frame))
    # Past the end it starts again.
    at = int(starts[-1] + 100)
    check(frame_shown(page, work, at, label) == SEQUENCE[0], '%s: the animation does not loop' % label)
    print('%s: the player shows (ms, frame) %s' % (label, seen))


# --- the checks ------------------------------------------------------------------

def written_images(out):
    return sorted(n for n in os.listdir(out) if n.endswith(('.png', '.jpg')))


def check_images(page, out, label):
    images = page.eval(IMAGES)
    shown = {}
    for i in images:
        if not check(i['ok'], '%s: %s did not load' % (label, i['src'])):
            continue
        check((i['w'], i['h']) == (i['aw'], i['ah']), '%s: %s is %dx%d, the page says %dx%d'
              % (label, i['src'], i['w'], i['h'], i['aw'], i['ah']))
        check(i['player'] or i['link'] == i['url'], '%s: %s links to %s' % (label, i['src'], i['link']))
        path = urllib.parse.unquote_to_bytes(urllib.parse.urlparse(i['url']).path)
        if check(os.path.dirname(path) == os.fsencode(out), '%s: %s is outside the folder' % (label, i['url'])):
            shown[os.path.basename(path)] = i
    files = [os.fsencode(n) for n in written_images(out)]
    check(sorted(shown) == sorted(files), '%s: the images are not the files written: %s against %s'
          % (label, sorted(set(shown) ^ set(files))[:6], len(files)))
    return len(images), len(files)


def check_hostile(page, work, page_bytes, label):
    check(page.eval('document.scripts.length') == 1, '%s: scripts other than the page\'s own' % label)
    handlers = page.eval('''[...document.querySelectorAll('*')].flatMap(e => [...e.attributes]
        .filter(a => a.name.startsWith('on')).map(a => e.tagName + ' ' + a.name))''')
    check(handlers == [], '%s: event handler attributes %s' % (label, handlers))
    headings = page.eval("[...document.querySelectorAll('h2')].map(h => h.textContent)")
    for raw, text in HOSTILE:
        check('in/' + text in headings, '%s: no heading reads %r' % (label, 'in/' + text))
        markup = any(c in raw for c in b'<>&"\'')
        check(not markup or b'in/' + raw not in page_bytes, '%s: %r stands raw in the page' % (label, raw))
    dialogs = page.b.take_events('Page.javascriptDialogOpening', page.s)
    check(dialogs == [], '%s: dialogs opened: %s' % (label, dialogs))


def check_switch(page, work, out, label):
    png = os.path.join(out, 'palettes.ico.32x32_4bpp_16.png')
    at = picture_at(page, work, 'palettes.ico.32x32_4bpp_16.png', png, LIGHT, label + '-light')
    click(page, 'label[for=bg-dark]')
    dark = picture_at(page, work, 'palettes.ico.32x32_4bpp_16.png', png, DARK, label + '-dark')
    click(page, 'label[for=bg-light]')
    check(at is None or dark is None or at == dark, '%s: the picture moved with the switch' % label)


def check_hotspot(page, work, out, label):
    name = 'app.dll.cursor-POINTER.13x11_1bpp_2.png'
    if not check(os.path.exists(os.path.join(out, name)), '%s: %s not written' % (label, name)):
        return
    r = rect_of(page, 'img[src$="%s"]' % name)
    shot = page.screenshot(os.path.join(work, label + '-hotspot.png'),
                           {'x': round(r['x']), 'y': round(r['y']), 'width': 13, 'height': 11})
    got = load(shot).convert('RGB').getpixel((3, 5))
    check(all(abs(p - q) <= 2 for p, q in zip(got, HOT)), '%s: the hotspot pixel (3, 5) shows %s' % (label, got))


def check_filter(page, label):
    counts = page.eval('''(() => { const box = document.querySelector('#filter input');
      const set = v => { box.value = v; box.dispatchEvent(new Event('input')); };
      const visible = () => [...document.querySelectorAll('figure.e')].filter(f => f.offsetParent !== null);
      set('32x32'); const bySize = visible().map(f => f.dataset.s);
      set('palettes 8bpp'); const byName = visible().map(f => f.closest('section.f').dataset.name + ' ' + f.dataset.d);
      set(''); const all = visible().length;
      return {bySize, byName, all, total: document.querySelectorAll('figure.e').length}; })()''')
    check(counts['bySize'] and set(counts['bySize']) == {'32x32'}, '%s: filter 32x32 kept %s'
          % (label, sorted(set(counts['bySize']))))
    check(counts['byName'] == ['in/palettes.ico 8'], '%s: filter "palettes 8bpp" kept %s' % (label, counts['byName']))
    check(counts['all'] == counts['total'], '%s: an empty filter hides entries' % label)


def check_dump_dom(url, work):
    """The page keeps each image's outcome in the DOM: chromium's own
    --dump-dom, the window tall enough for every lazy image to be asked for,
    shows every image element marked loaded."""
    profile = tempfile.mkdtemp(prefix='profile-', dir=work)
    proc = subprocess.run([find_chromium(), *FLAGS, '--user-data-dir=' + profile, '--window-size=1280,20000',
                           '--virtual-time-budget=20000', '--dump-dom', url], capture_output=True, timeout=120)
    dom = proc.stdout.decode('utf-8', 'replace')
    images = re.findall(r'<img\b[^>]*>', dom)
    marks = [re.search(r'data-loaded="(\w+)"', i) for i in images]
    loaded = sum(1 for m in marks if m and m.group(1) == 'yes')
    check(images and loaded == len(images), '--dump-dom: %d of %d image elements marked loaded'
          % (loaded, len(images)))
    print('--dump-dom: %d of %d image elements marked loaded' % (loaded, len(images)))


def run_tool(tool, args, cwd):
    return subprocess.run([os.fsencode(tool)] + args, cwd=cwd, capture_output=True)


def main():
    args = sys.argv[1:]
    screenshot = None
    if '--screenshot' in args:
        k = args.index('--screenshot')
        screenshot = os.path.abspath(args[k + 1])
        del args[k:k + 2]
    tool, src = os.path.abspath(args[0]), os.path.abspath(args[1])
    if find_chromium() is None:
        print('skipped: chromium is not installed')
        return SKIP
    if Image is None:
        print('skipped: Pillow is not importable')
        return SKIP
    for p in ('x86_64-w64-mingw32-windres', 'x86_64-w64-mingw32-gcc'):
        if shutil.which(p) is None:
            print('skipped: %s is not installed' % p)
            return SKIP
    work = tempfile.mkdtemp(prefix='tavrik-gallery-')
    try:
        inputs = make_inputs(src, work)
        proc = run_tool(tool, [b'--gallery', b'-o', b'out'] + inputs, work)
        err = proc.stderr.decode('utf-8', 'replace').strip().splitlines()
        check(proc.returncode == 1 and err == ["tavrik: 'in/cut.ico' is cut short"],
              'the run: status %d, errors %s' % (proc.returncode, err))
        # The folder moved whole: the page finds its images where they went.
        out = os.path.join(work, 'moved', 'icons')
        os.makedirs(os.path.dirname(out))
        os.rename(os.path.join(work, 'out'), out)
        page_path = os.path.join(out, 'index.html')
        page_bytes = open(page_path, 'rb').read()
        url = 'file://' + urllib.parse.quote(page_path)

        # A second run: entries left out by a size filter, the page elsewhere.
        os.makedirs(os.path.join(work, 'pages'))
        second = run_tool(tool, [b'--gallery=pages/sel.html', b'-o', b'out2', b'--size', b'32x32',
                                 b'in/classic.ico', b'in/depths.ico'], work)
        check(second.returncode == 0, 'the second run: status %d' % second.returncode)

        check_dump_dom(url, work)
        with Browser() as browser:
            page = browser.page(1280, 900)
            page.call('Animation.enable')
            page.open(url)
            left = page.eval(LOAD_ALL)
            check(left == 0, 'scripts on: %d images never loaded' % left)
            n_img, n_files = check_images(page, out, 'scripts on')
            print('scripts on: %d image elements loaded, showing the %d files written' % (n_img, n_files))
            check_switch(page, work, out, 'scripts-on')
            check_hotspot(page, work, out, 'scripts-on')
            check_animation(page, work, 'scripts-on')
            check_hostile(page, work, page_bytes, 'scripts on')
            check_filter(page, 'scripts on')
            requests = page.requests()
            outside = [u for u in requests if not u.startswith('file://' + urllib.parse.quote(out) + '/')]
            check(outside == [], 'requests outside the folder: %s' % outside[:5])
            print('scripts on: %d requests, all inside the folder' % len(requests))
            if screenshot:
                page.call('Animation.setPaused', animations=page.animation_ids, paused=False)
                page.eval('scrollTo(0, 0)')
                shot = page.screenshot(os.path.join(work, 'readme.png'),
                                       {'x': 0, 'y': 0, 'width': 1000, 'height': 720})
                Image.open(shot).convert('RGB').quantize(64).save(screenshot, optimize=True)
                print('screenshot: %s' % screenshot)
            page.close()

            page = browser.page(1280, 900, scripts=False)
            page.call('Animation.enable')
            page.open(url)
            check(wait_images_complete(page, 'img'), 'scripts off: not every image loaded')
            check_images(page, out, 'scripts off')
            check(page.eval("document.querySelector('#filter').childElementCount") == 0,
                  'scripts off: the filter box is there')
            check_switch(page, work, out, 'scripts-off')
            check_hotspot(page, work, out, 'scripts-off')
            check_animation(page, work, 'scripts-off')
            check_hostile(page, work, page_bytes, 'scripts off')
            page.close()

            page = browser.page(1280, 900)
            page.open('file://' + urllib.parse.quote(os.path.join(work, 'pages', 'sel.html')))
            page.eval(LOAD_ALL)
            n_img, _ = check_images(page, os.path.join(work, 'out2'), 'second run')
            figures = page.eval('''[...document.querySelectorAll('figure.e')].map(f =>
                [f.dataset.s, f.classList.contains('o'), f.querySelector('.why') ? f.querySelector('.why').textContent : ''])''')
            written = [f for f in figures if not f[1]]
            left_out = [f for f in figures if f[1]]
            check(written and all(f[0] == '32x32' for f in written), 'second run: written %s' % written)
            check(left_out and all(f[0] != '32x32' and f[2] == 'not written: left out by the selection'
                                   for f in left_out), 'second run: left out %s' % left_out)
            print('second run: %d written, %d shown as left out' % (len(written), len(left_out)))
            page.close()
    finally:
        if failures and os.environ.get('TAVRIK_KEEP'):
            print('kept: %s' % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print('%d failures' % len(failures))
        return 1
    print('the gallery holds in the browser')
    return 0


if __name__ == '__main__':
    sys.exit(main())
