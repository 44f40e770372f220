"""A headless Chromium driven through the DevTools protocol over a pipe, for
the gallery page's checks and its render-time benchmark.

The browser is Debian's `chromium`, started with a fresh profile and every
background service that would reach the network turned off; it speaks the
protocol on file descriptors 3 (commands in) and 4 (replies out), each
message a JSON text ended by a zero byte. Standard library only.
"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import time

FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--disable-extensions', '--disable-default-apps', '--force-color-profile=srgb',
         '--hide-scrollbars', '--mute-audio']


def find_chromium():
    for name in ('chromium', 'chromium-browser'):
        path = shutil.which(name)
        if path:
            return path
    return None


class BrowserError(Exception):
    pass


class Browser:
    """One browser process; pages are tabs opened with page()."""

    def __init__(self, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix='tavrik-chromium-')
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        keep = (to_browser_r, from_browser_w)

        def plumb():
            # Moves the two ends to 3 and 4 whatever numbers they had.
            a, b = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.log = open(os.path.join(self.profile, 'stderr.txt'), 'w')
        self.process = subprocess.Popen(
            [find_chromium(), *FLAGS, *extra_flags, '--user-data-dir=' + self.profile,
             '--remote-debugging-pipe', 'about:blank'],
            pass_fds=(3, 4) + keep, preexec_fn=plumb, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.out = to_browser_w
        self.inp = from_browser_r
        self.buffer = b''
        self.next_id = 0
        self.events = []

    def close(self):
        try:
            self.call('Browser.close')
        except (BrowserError, OSError):
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.out)
        os.close(self.inp)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _receive(self, timeout):
        deadline = time.monotonic() + timeout
        while b'\0' not in self.buffer:
            import select
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.inp], [], [], left)[0]:
                raise BrowserError('no answer from the browser in %d s' % timeout)
            data = os.read(self.inp, 1 << 20)
            if not data:
                raise BrowserError('the browser ended (see %s)' % self.log.name)
            self.buffer += data
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, session=None, timeout=60, **params):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params}
        if session:
            message['sessionId'] = session
        os.write(self.out, json.dumps(message).encode() + b'\0')
        while True:
            reply = self._receive(timeout)
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise BrowserError('%s: %s' % (method, reply['error']))
                return reply.get('result', {})
            self.events.append(reply)

    def wait_event(self, method, session=None, timeout=60):
        """The first event of that name (from that session) not yet taken."""
        deadline = time.monotonic() + timeout
        while True:
            for i, m in enumerate(self.events):
                if m.get('method') == method and (session is None or m.get('sessionId') == session):
                    return self.events.pop(i)
            self.events.append(self._receive(max(0.1, deadline - time.monotonic())))

    def take_events(self, method, session=None):
        taken = [m for m in self.events
                 if m.get('method') == method and (session is None or m.get('sessionId') == session)]
        self.events = [m for m in self.events if m not in taken]
        return taken

    def page(self, width=1280, height=900, scripts=True, network=True):
        return Page(self, width, height, scripts, network)


class Page:
    """A tab of the given viewport size, device pixels equal to CSS pixels;
    with network, the requests it makes are recorded (see requests)."""

    def __init__(self, browser, width, height, scripts, network):
        self.b = browser
        target = browser.call('Target.createTarget', url='about:blank')['targetId']
        self.target = target
        self.s = browser.call('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        for domain in ('Page', 'Runtime') + (('Network',) if network else ()):
            self.call(domain + '.enable')
        self.call('Emulation.setDeviceMetricsOverride', width=width, height=height,
                  deviceScaleFactor=1, mobile=False)
        if not scripts:
            self.call('Emulation.setScriptExecutionDisabled', value=True)

    def call(self, method, **params):
        return self.b.call(method, self.s, **params)

    def open(self, url, timeout=120):
        self.call('Page.navigate', url=url)
        self.b.wait_event('Page.loadEventFired', self.s, timeout)

    def eval(self, expression, timeout=60):
        """The value of a JavaScript expression (a promise is awaited). It
        runs in the page's world even when the page's own scripts are off."""
        r = self.b.call('Runtime.evaluate', self.s, timeout=timeout, expression=expression,
                        returnByValue=True, awaitPromise=True)
        if 'exceptionDetails' in r:
            raise BrowserError('%s: %s' % (expression[:60], r['exceptionDetails']))
        return r['result'].get('value')

    def requests(self):
        """URLs the page asked for since the last call."""
        return [m['params']['request']['url'] for m in self.b.take_events('Network.requestWillBeSent', self.s)]

    def screenshot(self, path, clip=None):
        """A PNG of the viewport, or of clip {x, y, width, height} in page
        coordinates, which must lie in the viewport: taking a picture beyond
        it makes the browser lay the page out for a taller window first."""
        params = {'format': 'png'}
        if clip is not None:
            params['clip'] = dict(clip, scale=1)
        data = self.call('Page.captureScreenshot', **params)['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))
        return path

    def close(self):
        self.b.call('Target.closeTarget', targetId=self.target)
