#!/usr/bin/env python3
"""The gallery page at size: what writing it adds to a run, and how long a
real browser takes to open and render it.

    bench/gallery_render.py [TOOL] [ROUNDS]

TOOL defaults to build-release/app/tavrik, ROUNDS to 9. Two inputs: wine's
shell32.dll (about 1,840 images) and wine's 64-bit PE folder taken with -r. For each:

- the run: `TOOL -q -o OUT INPUTS` against `TOOL -q --gallery -o OUT INPUTS`,
  alternating after an untimed warm-up, a fresh output folder each round; the
  median wall and CPU (user + system) times of each and the share the page
  adds;
- the page, opened ROUNDS times in a fresh tab of one headless chromium
  (1280x900): from the navigation's start, the end of parsing, the load
  event, the first and the largest contentful paint, and "rendered": the
  first frame drawn after the load event with every image in the first
  screen decoded (asked through the DevTools protocol once the load event
  is seen, so it is an upper bound). Medians, and the same with JavaScript disabled, where the
  browser loads every image at once instead of lazily.
"""

import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'app'))
from browser import Browser, find_chromium  # noqa: E402

WINE = '/usr/lib/x86_64-linux-gnu/wine/x86_64-windows'

RENDERED = '''(async () => {
  const n = performance.getEntriesByType('navigation')[0];
  const paint = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint');
  // Which images are in the first screen, asked without forcing the layout
  // of the groups the browser has not laid out yet.
  const seen = await new Promise(r => { const io = new IntersectionObserver(es => {
    io.disconnect(); r(es.filter(e => e.isIntersecting).map(e => e.target)); });
    for (const i of document.images) io.observe(i); });
  await Promise.all(seen.map(i => i.decode().catch(() => null)));
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  return {parsed: n.domInteractive, load: n.loadEventEnd, fcp: paint ? paint.startTime : null,
          rendered: performance.now(), images: document.images.length, first_screen: seen.length};
})()'''

# Read after the frame above: the observer hands over buffered entries late.
LARGEST = '''new Promise(r => new PerformanceObserver(l => { const e = l.getEntries().at(-1);
  r(e.renderTime || e.startTime); }).observe({type: 'largest-contentful-paint', buffered: true}))'''

TIMINGS = '''(() => { const n = performance.getEntriesByType('navigation')[0];
  const paint = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint');
  return {parsed: n.domInteractive, load: n.loadEventEnd, fcp: paint ? paint.startTime : null,
          images: document.images.length}; })()'''


def timed_run(cmd, out):
    """(wall, cpu) seconds of one run into a fresh folder."""
    shutil.rmtree(out, ignore_errors=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode not in (0, 1):
        sys.exit('%s: status %d' % (' '.join(cmd[:4]), proc.returncode))
    return elapsed, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


def bench_case(label, tool, inputs, rounds, work, browser):
    out = os.path.join(work, label)
    plain = [tool, '-q', '-o', out] + inputs
    gallery = [tool, '-q', '--gallery', '-o', out] + inputs
    timed_run(plain, out)
    timed_run(gallery, out)
    times = {'without': [], 'with': []}
    for _ in range(rounds):
        times['without'].append(timed_run(plain, out))
        times['with'].append(timed_run(gallery, out))
    page = os.path.join(out, 'index.html')
    print('%s: %s, page %d KB' % (label, ' '.join(inputs), os.path.getsize(page) // 1024))
    for k, what in enumerate(('wall', 'cpu')):
        without = statistics.median(t[k] for t in times['without'])
        with_page = statistics.median(t[k] for t in times['with'])
        print('  run %-4s: without --gallery %7.1f ms, with %7.1f ms: the page adds %+.1f%% (medians of %d)'
              % (what, without * 1e3, with_page * 1e3, 100 * (with_page - without) / without, rounds))
    url = 'file://' + urllib.parse.quote(page)
    for scripts in (True, False):
        rows = []
        for _ in range(rounds):
            tab = browser.page(1280, 900, scripts=scripts, network=False)
            tab.open(url)
            rows.append(tab.eval(RENDERED if scripts else TIMINGS))
            if scripts:
                rows[-1]['lcp'] = tab.eval(LARGEST)
            tab.close()
        med = {}
        for k in rows[0]:
            values = [r[k] for r in rows if r.get(k) is not None]
            med[k] = statistics.median(values) if values else float('nan')
        line = '  browser, scripts %-3s: parsed %6.0f ms, load %6.0f ms, first paint %6.0f ms' % (
            'on' if scripts else 'off', med['parsed'], med['load'], med['fcp'])
        if scripts:
            line += ', largest paint %6.0f ms, rendered %6.0f ms (%d images, %d in the first screen)' % (
                med['lcp'], med['rendered'], med['images'], med['first_screen'])
        else:
            line += ' (%d images, all loaded at once)' % med['images']
        print(line)


def main():
    tool = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, '..', 'build-release', 'app',
                                                                                'tavrik')
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    if find_chromium() is None:
        sys.exit('chromium is not installed')
    if not os.path.isdir(WINE):
        sys.exit('wine64 is not installed (%s)' % WINE)
    work = tempfile.mkdtemp(prefix='tavrik-gallery-bench-')
    try:
        with Browser() as browser:
            bench_case('shell32.dll', tool, [os.path.join(WINE, 'shell32.dll')], rounds, work, browser)
            bench_case('x86_64-windows', tool, ['-r', WINE], rounds, work, browser)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
