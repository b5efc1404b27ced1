#!/usr/bin/env python3
"""The web build in headless Chromium, driven through the DevTools protocol.

  browser_check.py check   WEB_DIR CAPTURE TICKS   check mode: every frame hash and the
                                                   sound hash equal zarve-capture --hashes
  browser_check.py play    WEB_DIR CAPTURE [SHOT]  the play button, 10 s of the show, a hidden tab, Esc
  browser_check.py faults  WEB_DIR                 no WebAssembly, missing Web Audio, bad query values,
                                                   the page's small promises
  browser_check.py layout  WEB_DIR                 the picture and controls fit windows from a phone to 4K
  browser_check.py whole   WEB_DIR CAPTURE         the whole show in full screen: every frame drawn, the
                                                   end shown, then everything stopped
  browser_check.py one-file WEB_DIR CAPTURE TICKS  zarve.html alone, opened from disk: check and play
  browser_check.py explore WEB_DIR CAPTURE         check mode from a tick; seeking, pausing, stepping,
                                                   the timeline, the inspector and links on the page
  browser_check.py firefox WEB_DIR CAPTURE TICKS   zarve.html from disk in headless Firefox
  browser_check.py serve   WEB_DIR                 scripts/web-serve serves the page's files only
  browser_check.py first-frame WEB_DIR             prints the time from the click to the first frame
  browser_check.py cpu     WEB_DIR ZARVE SECONDS   prints the CPU the page takes playing the show, and
                                                   the native window program's over as long
  browser_check.py cpu-floor WEB_DIR SECONDS       prints what the page's canvas and sound output cost
                                                   alone, without the show: the floor under its CPU
  browser_check.py seeks   WEB_DIR COUNT           prints the page's seek times: forward past the part
                                                   played, and back into it; fails on a seek that misses

WEB_DIR holds index.html, zarve.js, zarve.wasm and zarve.html; it is served
on 127.0.0.1 at a free port for the run. Exit status 0 when every assertion
held.
"""
import base64
import functools
import http.server
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CHECK_BUDGET_S = 600
PLAY_SECONDS = 10
ShowEndTick = 9800
OneFileLimit = 1 << 20


class Failure(Exception):
    pass


def chromium_binary():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise Failure("no chromium on PATH (scripts/setup installs it)")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def __init__(self, *args, requested, **kwargs):
        self.requested = requested
        super().__init__(*args, **kwargs)

    def log_message(self, *args):
        pass

    def send_head(self):
        self.requested.append(self.path)
        return super().send_head()


class Server:
    """A static file server on 127.0.0.1 at a port the system chooses; `requested` lists the paths asked for."""

    def __init__(self, directory):
        self.requested = []
        handler = functools.partial(QuietHandler, directory=directory, requested=self.requested)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, query="", host="127.0.0.1"):
        return f"http://{host}:{self.port}/index.html{query}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Browser:
    """Headless Chromium with the DevTools protocol on a pipe (fds 3 and 4)."""

    def __init__(self, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="zarve-chromium-")
        flags = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-extensions", "--mute-audio", "--remote-debugging-pipe",
                 f"--user-data-dir={self.profile}", *extra_flags]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses its sandbox to root
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def place_pipes():
            high_r, high_w = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        self.process = subprocess.Popen([chromium_binary(), *flags, "about:blank"], pass_fds=(3, 4),
                                        preexec_fn=place_pipes, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.replies = {}
        self.events = queue.Queue()
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.session = None

    def _read(self):
        buffer = b""
        while True:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                with self.lock:
                    self.replies[None] = None
                    self.lock.notify_all()
                return
            buffer += chunk
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                data = json.loads(message)
                if "id" in data:
                    with self.lock:
                        self.replies[data["id"]] = data
                        self.lock.notify_all()
                else:
                    self.events.put(data)

    def send(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        ident = self.next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self.lock:
            while ident not in self.replies:
                if None in self.replies:
                    raise Failure("chromium exited")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"no reply to {method} within {timeout} s")
                self.lock.wait(left)
            reply = self.replies.pop(ident)
        if "error" in reply:
            raise Failure(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def open_page(self, init_script=None):
        targets = self.send("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.send("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        if init_script:
            self.send("Page.addScriptToEvaluateOnNewDocument", {"source": init_script})

    def navigate(self, url):
        self.send("Page.navigate", {"url": url})
        self.wait_for("document.readyState === 'complete'", 30)

    def evaluate(self, expression, await_promise=False):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": await_promise})
        if "exceptionDetails" in result:
            raise Failure(f"page script failed: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.1)
        raise Failure(f"timed out after {timeout} s waiting for: {expression}")

    def click(self, selector):
        box = self.evaluate(f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
                            ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent",
                      {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})

    def errors(self):
        """Uncaught exceptions and console errors reported so far."""
        found = []
        while True:
            try:
                event = self.events.get_nowait()
            except queue.Empty:
                return found
            if event.get("method") == "Runtime.exceptionThrown":
                details = event["params"]["exceptionDetails"]
                text = details.get("exception", {}).get("description") or details.get("text")
                found.append(f"uncaught: {text}")
            elif event.get("method") == "Runtime.consoleAPICalled" and event["params"]["type"] == "error":
                found.append("console error: " + " ".join(str(a.get("value", a.get("description")))
                                                          for a in event["params"]["args"]))

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=10)
        except Failure:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def first_difference(expected, got):
    """The first check line that differs, named by its tick (or the sound line)."""
    for want, have in zip(expected, got):
        if want != have:
            what = "sound" if want.startswith("sound") else f"tick {want.split()[1]}"
            return f"first difference at {what}:\n  native:  {want}\n  browser: {have}"
    if len(expected) != len(got):
        return f"native printed {len(expected)} lines, the page {len(got)}"
    return None


def run_check(web_dir, capture, ticks):
    native = subprocess.run([capture, "--hashes", ticks], check=True, capture_output=True, text=True).stdout
    expected = native.splitlines()
    with Server(web_dir) as server, Browser() as browser:
        browser.open_page()
        started = time.monotonic()
        browser.navigate(server.url(f"?check={ticks}"))
        browser.wait_for("document.getElementById('check').dataset.state === 'done' || "
                         "!document.getElementById('failure').hidden", CHECK_BUDGET_S)
        failure = browser.evaluate("document.getElementById('failure').hidden ? '' : "
                                   "document.getElementById('failure').textContent")
        if failure:
            raise Failure(f"the page failed: {failure}")
        got = browser.evaluate("document.getElementById('check').textContent").splitlines()
        errors = browser.errors()
        print(f"browser check: {len(got)} lines in {time.monotonic() - started:.1f} s")
        for line in got:
            print("  " + line)
        difference = first_difference(expected, got)
        if difference:
            raise Failure(difference)
        if errors:
            raise Failure("; ".join(errors))


CANVAS_SUM = """(() => {
  const data = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 640, 400).data;
  let sum = 0;
  for (let i = 0; i < data.length; i += 7) sum = (sum * 31 + data[i]) >>> 0;
  return sum;
})()"""


# The canvas against the RGBA frame the program last handed to the page.
CANVAS_AGAINST_FRAME = """(() => {
  const shown = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 640, 400).data;
  const frame = Module.HEAPU8.subarray(zarveStats.framePointer, zarveStats.framePointer + shown.length);
  let differ = 0, sum = 0;
  for (let i = 0; i < shown.length; ++i) {
    if (shown[i] !== frame[i]) ++differ;
    sum = (sum * 31 + shown[i]) >>> 0;
  }
  return {differ, sum, memory: Module.HEAPU8.length};
})()"""


def native_console(capture):
    """The console of a native run ended by Esc, as the page's panel shows it."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "console.bin")
        subprocess.run([capture, "--until", "100", "--console", path], check=True, capture_output=True)
        with open(path, "rb") as raw:
            return raw.read().decode("cp437").replace("\r", "")


def run_play(web_dir, capture, screenshot):
    with Server(web_dir) as server, Browser(["--autoplay-policy=user-gesture-required"]) as browser:
        browser.open_page()
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 1000, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
        browser.navigate(server.url())
        browser.wait_for("!document.getElementById('play').disabled", 30)
        browser.click("#play")
        browser.wait_for("zarveStats.graphicsFramesShown > 0", 30)
        start_frames = browser.evaluate("zarveStats.graphicsFramesShown")
        started = time.monotonic()
        sums = set()
        time.sleep(2)
        while time.monotonic() - started < PLAY_SECONDS:
            sums.add(browser.evaluate(CANVAS_SUM))
            time.sleep(1)
        elapsed = time.monotonic() - started
        stats = browser.evaluate("zarveStats")
        errors = browser.errors()
        fps = (stats["graphicsFramesShown"] - start_frames) / elapsed
        print(f"browser play: {fps:.1f} frames shown per second over {elapsed:.1f} s, "
              f"tick {stats['lastClock']}, click to first frame {stats['clickToFirstFrameMs']:.0f} ms, "
              f"audio {stats['audioState']}, {stats['underruns']} underruns")
        if screenshot:
            shot = browser.send("Page.captureScreenshot", {"format": "png"})
            with open(screenshot + ".part", "wb") as out:
                out.write(base64.b64decode(shot["data"]))
            os.replace(screenshot + ".part", screenshot)
        # Another tab in front hides the page: picture and sound stop together
        # and go on together from where they were.
        hidden_tab = browser.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        time.sleep(0.5)
        hidden_from = browser.evaluate("[document.visibilityState, zarveStats.lastClock]")
        time.sleep(3)
        hidden_to = browser.evaluate("zarveStats.lastClock")
        stalls_hidden = browser.evaluate("zarveStats.stalls")
        browser.send("Target.closeTarget", {"targetId": hidden_tab}, session=False)
        browser.send("Page.bringToFront")
        # Shown again: the picture goes on by single ticks from where it was,
        # in step with the sound. The sound resumes a little before the page
        # hears of it, so at first it leads the picture's clock by that much
        # (more on a loaded machine); the picture makes it up at its own pace,
        # without a jump. Each look reads, from one animation frame, the sound
        # heard, the picture's clock and the time of the frame on screen.
        looks = []
        for _ in range(20):
            time.sleep(0.1)
            looks.append(browser.evaluate(LOOK))
        resumed = browser.evaluate("[document.visibilityState, zarveStats.lastClock, "
                                   "zarveStats.heardSeconds - zarveStats.frameSeconds, zarveStats.tickStepsSinceShown]")
        lags = [lag for lag, _, _ in looks]
        apart = [gap for _, gap, _ in looks]
        worst = max(apart, key=abs)
        stalled = looks[-1][2] - stalls_hidden
        # Caught up: the picture's clock within a frame of the sound.
        caught_up = next((i for i, lag in enumerate(lags) if abs(lag) < 0.020), None)
        settled = [gap for _, gap, _ in judged(looks, stalls_hidden, caught_up)] if caught_up is not None else []
        worst_settled = max(settled, key=abs) if settled else None
        print(f"browser play: hidden at tick {hidden_from[1]} ({hidden_from[0]}), {hidden_to} after 3 s; "
              f"2 s after showing again tick {resumed[1]}, the frame shown {resumed[2] * 1000:.1f} ms "
              f"behind the sound heard (worst {worst * 1000:.1f} ms; the sound led the picture's clock by "
              f"{lags[0] * 1000:.1f} ms at the first look, caught up by look {caught_up}), tick steps {resumed[3]}, "
              f"{stalled} stalls")
        if errors or browser.errors():
            raise Failure("; ".join(errors + browser.errors()))
        if hidden_from[0] != "hidden" or hidden_to - hidden_from[1] > 10:
            raise Failure("the show went on while its tab was hidden")
        if resumed[0] != "visible" or not 60 <= resumed[1] - hidden_to <= 140:
            raise Failure(f"the show did not go on from tick {hidden_to} at its pace once shown again")
        # Frames are passed over only where the browser held the page back
        # and they fell too late.
        if set(resumed[3]) != {"1"} and not stalled:
            raise Failure(f"shown again, the picture moved by ticks {resumed[3]}")
        # The picture makes the lead up within a second (four of its catch-up times).
        if caught_up is None or caught_up >= 10:
            raise Failure(f"shown again, the picture had not caught up with the sound after 1 s: "
                          f"{', '.join(f'{lag * 1000:.0f}' for lag in lags[:10])} ms")
        # Caught up, the frame shown is the one whose boundary the sound has
        # reached, give or take a frame.
        if worst_settled is not None and abs(worst_settled) >= 0.045:
            raise Failure(f"picture and sound are {worst_settled * 1000:.0f} ms apart after showing again")
        # Esc ends the show: the credits come on the console panel, as natively.
        for kind in ("keyDown", "keyUp"):
            browser.send("Input.dispatchKeyEvent", {"type": kind, "key": "Escape", "code": "Escape",
                                                    "windowsVirtualKeyCode": 27})
            time.sleep(0.3)
        browser.wait_for("zarveStats.ended", 10)
        panel = browser.evaluate("document.getElementById('console').textContent")
        if panel != native_console(capture):
            raise Failure(f"after Esc the console panel shows {panel!r}")
        print("browser play: Esc ended the show; the console panel matches the native console")
        expect_stopped(browser, "after Esc")
        if stats["audioState"] != "running":
            raise Failure(f"the audio graph is {stats['audioState']}, not running")
        if len(sums) < 3:
            raise Failure("the canvas did not change while the show played")
        if fps < 5:
            raise Failure(f"only {fps:.1f} frames shown per second")
        # The audio clock paces the show: ten seconds of it reach about tick 500.
        if not 300 <= stats["lastClock"] <= 700:
            raise Failure(f"after {elapsed:.0f} s the show is at tick {stats['lastClock']}")


# Windows from a phone to 4K: (what, width, height, mobile).
LAYOUT_SIZES = [("phone", 360, 640, True), ("phone landscape", 740, 360, True), ("tablet", 1024, 768, False),
                ("laptop", 1366, 768, False), ("square", 1000, 1000, False), ("full HD", 1920, 1080, False),
                ("4K", 3840, 2160, False)]

LAYOUT = """(() => {
  const box = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                        return [r.left, r.top, r.right, r.bottom]; };
  return {w: innerWidth, h: innerHeight, picture: box('picture'), play: box('play'), pause: box('pause'),
          fullscreen: box('fullscreen'), ending: document.getElementById('screen').contains(document.getElementById('ending'))};
})()"""


def inside(rect, width, height):
    return rect[0] >= -0.5 and rect[1] >= -0.5 and rect[2] <= width + 0.5 and rect[3] <= height + 0.5


def run_layout(web_dir):
    with Server(web_dir) as server, Browser() as browser:
        browser.open_page()
        for what, width, height, mobile in LAYOUT_SIZES:
            browser.send("Emulation.setDeviceMetricsOverride",
                         {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
            browser.navigate(server.url())
            browser.wait_for("!document.getElementById('play').disabled", 30)
            got = browser.evaluate(LAYOUT)
            w, h = got["w"], got["h"]
            picture = got["picture"]
            pw, ph = picture[2] - picture[0], picture[3] - picture[1]
            problems = [name for name in ("picture", "play", "pause", "fullscreen") if not inside(got[name], w, h)]
            if abs(pw * 3 - ph * 4) > 4:
                problems.append(f"picture {pw:.0f} x {ph:.0f} is not 4:3")
            # It takes the room there is: the whole width, or most of the height.
            if pw < w - 32 and ph < 0.7 * h:
                problems.append(f"picture {pw:.0f} x {ph:.0f} leaves the window unused")
            if not got["ending"]:
                problems.append("the end message is not shown in full screen")
            # The console (where the credits also go) is a scroll away.
            console = browser.evaluate("(() => { const c = document.getElementById('console'); c.scrollIntoView(); "
                                       "const r = c.getBoundingClientRect(); return [r.top, innerHeight]; })()")
            if not 0 <= console[0] < console[1]:
                problems.append(f"the console is out of reach at {console[0]:.0f} px")
            if problems:
                raise Failure(f"layout at {what} {width}x{height}: " + "; ".join(problems))
            print(f"browser layout: {what} {w}x{h}: picture {pw:.0f} x {ph:.0f}, controls and console in reach")


def run_whole(web_dir, capture):
    """The whole show in full screen at 1366x768: every frame drawn, the end shown, then nothing running."""
    with Server(web_dir) as server, Browser() as browser:
        browser.open_page()
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 1366, "height": 768, "deviceScaleFactor": 1, "mobile": False})
        browser.navigate(server.url())
        browser.wait_for("!document.getElementById('play').disabled", 30)
        browser.click("#fullscreen")
        browser.wait_for("document.fullscreenElement === document.getElementById('screen')", 10)
        browser.click("#play")
        started = time.monotonic()
        browser.wait_for("zarveStats.ended", 300)
        expect_stopped(browser, "at the show's end in full screen")
        stats = browser.evaluate("zarveStats")
        shown = browser.evaluate("[document.fullscreenElement === document.getElementById('screen'), "
                                 "document.getElementById('ending').getBoundingClientRect().height > 0]")
        errors = browser.errors()
        steps = {int(k): v for k, v in stats["tickSteps"].items()}
        print(f"browser whole: {time.monotonic() - started:.0f} s, {stats['graphicsFramesShown']} frames drawn, "
              f"{stats['framesDropped']} never drawn, tick steps per frame drawn {dict(sorted(steps.items()))}, "
              f"{stats['animationFrames']} animation frames, {stats['slowFrames']} over 33 ms apart, "
              f"{stats['stalls']} stalls over 50 ms, "
              f"{stats['snaps']} jumps, {stats['underruns']} underruns")
        if errors:
            raise Failure("; ".join(errors))
        if not all(shown):
            raise Failure("the end is not shown in full screen")
        if stats["lastClock"] < ShowEndTick - 10:
            raise Failure(f"the show ended at tick {stats['lastClock']}")
        # On an idle machine every frame is drawn; a stall of the browser (a busy machine) may cost some
        # sound, and it or a run of animation frames late by more than two refreshes may cost frames.
        if stats["stalls"] == 0 and stats["underruns"] > 0:
            raise Failure(f"{stats['underruns']} underruns, no stall")
        if stats["stalls"] == 0 and stats["slowFrames"] == 0 and stats["framesDropped"] > 0:
            raise Failure(f"{stats['framesDropped']} frames never drawn, no animation frame over 33 ms apart")


def run_one_file(web_dir, capture, ticks):
    """zarve.html alone in a folder, opened from disk: its check lines equal native, and it plays with sound."""
    size = os.path.getsize(os.path.join(web_dir, "zarve.html"))
    if size > OneFileLimit:
        raise Failure(f"zarve.html is {size} bytes, over {OneFileLimit}")
    expected = subprocess.run([capture, "--hashes", ticks], check=True, capture_output=True, text=True).stdout
    with tempfile.TemporaryDirectory() as alone, Browser(["--autoplay-policy=user-gesture-required"]) as browser:
        shutil.copy(os.path.join(web_dir, "zarve.html"), alone)
        url = "file://" + os.path.join(alone, "zarve.html")
        browser.open_page()
        browser.navigate(f"{url}?check={ticks}")
        browser.wait_for("document.getElementById('check').dataset.state === 'done' || "
                         "!document.getElementById('failure').hidden", CHECK_BUDGET_S)
        got = browser.evaluate("document.getElementById('check').textContent")
        difference = first_difference(expected.splitlines(), got.splitlines())
        if difference:
            raise Failure("zarve.html from disk: " + difference)
        browser.navigate(url)
        browser.wait_for("!document.getElementById('play').disabled || !document.getElementById('failure').hidden", 30)
        failure = page_state(browser)["failure"]
        if failure:
            raise Failure(f"zarve.html from disk: {failure}")
        browser.click("#play")
        time.sleep(PLAY_SECONDS)
        stats = browser.evaluate("zarveStats")
        errors = browser.errors()
        print(f"browser one-file: {size} bytes; check lines equal native; played {PLAY_SECONDS} s from disk: "
              f"tick {stats['lastClock']}, {stats['framesPlayed']} sound frames, audio {stats['audioState']}, "
              f"{stats['underruns']} underruns")
        if errors:
            raise Failure("; ".join(errors))
        if (stats["audioState"] != "running" or stats["silent"] or stats["framesPlayed"] < 8 * 44100
                or not 300 <= stats["lastClock"] <= 700 or stats["underruns"]):
            raise Failure("zarve.html from disk did not play with sound")


def run_serve(web_dir):
    """scripts/web-serve hands out the page's files and nothing else of the build folder."""
    import urllib.error
    import urllib.request
    server = subprocess.Popen([os.path.join(os.path.dirname(__file__), "../../scripts/web-serve"), web_dir, "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        base = re.search(r"http://127\.0\.0\.1:\d+", server.stdout.readline()).group(0)

        def status(path):
            try:
                with urllib.request.urlopen(base + path, timeout=10) as reply:
                    return reply.status
            except urllib.error.HTTPError as error:
                return error.code

        wanted = {"/index.html": 200, "/zarve.js": 200, "/zarve.wasm": 200, "/zarve.html": 200, "/": 200,
                  "/index.html?check=5": 200, "/CMakeCache.txt": 404, "/build.ninja": 404, "/app/": 404,
                  "/../CMakeCache.txt": 404, "/%2e%2e/build/zarve-capture": 404, "/libzarve-core.a": 404}
        got = {path: status(path) for path in wanted}
        if got != wanted:
            raise Failure(f"web-serve answered {got}")
        print(f"browser serve: the page's five addresses answer, {sum(v == 404 for v in wanted.values())} others not")
    finally:
        server.terminate()
        server.wait()


# Check mode started at a tick: (from, ticks). Seeks forward from the start into the
# first caption, across the king's fall, into a flash and out of it, into the fade-out,
# to the last frame. The lines equal zarve-capture --from, and their frame lines those
# of a run from the start.
FROM_CASES = [(600, "650,665,1500"), (2990, "3000,3100"), (5990, "6000,6100,6490"), (9490, "9500,9600,9799"),
              (9799, "9799")]

KEYS = {"ArrowLeft": 37, "ArrowRight": 39, "PageUp": 33, "PageDown": 34, "Home": 36, " ": 32, ",": 188, ".": 190,
        "i": 73, "Escape": 27}
KEY_CODES = {" ": "Space", ",": "Comma", ".": "Period", "i": "KeyI"}


def press(browser, key):
    for kind in ("keyDown", "keyUp"):
        browser.send("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": KEY_CODES.get(key, key),
                                                "windowsVirtualKeyCode": KEYS[key]})


def settle_tick(browser, seconds=0.6):
    time.sleep(seconds)
    return browser.evaluate("zarveStats.lastClock")


def run_explore(web_dir, capture):
    """Check mode from a tick, then seeking, pausing and stepping on the page, the timeline and the inspector."""
    with Server(web_dir) as server, Browser(["--autoplay-policy=user-gesture-required"]) as browser:
        browser.open_page()
        flash = None
        for start, ticks in FROM_CASES:
            native = subprocess.run([capture, "--from", str(start), "--hashes", ticks], check=True,
                                    capture_output=True, text=True).stdout.splitlines()
            whole = subprocess.run([capture, "--hashes", ticks], check=True, capture_output=True,
                                   text=True).stdout.splitlines()
            browser.navigate(server.url(f"?check={ticks}&from={start}"))
            browser.wait_for("document.getElementById('check').dataset.state === 'done'", CHECK_BUDGET_S)
            got = browser.evaluate("document.getElementById('check').textContent").splitlines()
            difference = first_difference(native, got)
            if difference:
                raise Failure(f"check from {start}: " + difference)
            if got[:-1] != whole[:-1]:
                raise Failure(f"check from {start}: the frame lines differ from a run from the start")
            print(f"browser explore: check from {start} at {ticks}: equal to zarve-capture --from, frames equal "
                  "to the whole run's")
        # Into a flash and out of it, at the program's own marks.
        browser.navigate(server.url())
        browser.wait_for("!document.getElementById('play').disabled", 30)
        marks = browser.evaluate("[JSON.parse(Module.UTF8ToString(Module._web_timeline())), "
                                 "document.querySelectorAll('#marks .flash').length, "
                                 "document.querySelectorAll('#marks .stage').length, "
                                 "document.querySelectorAll('#marks .caption').length]")
        timeline, flashes, stages, captions = marks
        if (flashes, stages, captions) != (len(timeline["flashes"]), len(timeline["stages"]),
                                           len(timeline["captions"])) or flashes != 9:
            raise Failure(f"the timeline marks {flashes} flashes, {stages} stages, {captions} captions of {timeline}")
        flash = timeline["flashes"][4]
        ticks = f"{flash[0]},{flash[0] + 1},{flash[1] + 1}"
        for start in (flash[0] - 1, flash[0] + 1):
            native = subprocess.run([capture, "--from", str(start), "--hashes", ticks if start < flash[0] else
                                     ticks.split(",", 1)[1]], check=True, capture_output=True, text=True).stdout
            query = ticks if start < flash[0] else ticks.split(",", 1)[1]
            browser.navigate(server.url(f"?check={query}&from={start}"))
            browser.wait_for("document.getElementById('check').dataset.state === 'done'", CHECK_BUDGET_S)
            difference = first_difference(native.splitlines(),
                                          browser.evaluate("document.getElementById('check').textContent").splitlines())
            if difference:
                raise Failure(f"check from {start} (the flash at {flash[0]}): " + difference)
        print(f"browser explore: the timeline marks {flashes} flashes, {stages} stages, {captions} captions; "
              f"checks into and out of the flash at {flash[0]} equal native")
        run_explore_paused_ahead(server, browser)
        run_explore_low_rate_steps(server, browser)
        run_explore_play(server, browser, capture)


def run_explore_low_rate_steps(server, browser):
    """At 25 frames a second each frame moves the clock two ticks: paused,
    period and comma still step one frame on and one back."""
    browser.navigate(server.url("?fps=25"))
    browser.wait_for("!document.getElementById('play').disabled", 30)
    browser.click("#play")
    browser.wait_for("zarveStats.graphicsFramesShown > 0", 30)
    time.sleep(1)
    press(browser, " ")
    held = settle_tick(browser, 0.5)
    steps = []
    for key in ".,,":
        press(browser, key)
        steps.append(settle_tick(browser, 0.4))
    if steps != [held + 2, held, held - 2]:
        raise Failure(f"at 25 frames a second, paused at {held}: period, comma, comma went to {steps}")
    print(f"browser explore: at 25 frames a second, paused at {held}: period, comma, comma went to {steps}")
    browser.navigate("about:blank")


AHEAD = "[Module._web_run_ahead_ms(), Module._web_snapshots_complete(), zarveStats.lastClock, zarveStats.audioState]"


def run_explore_paused_ahead(server, browser):
    """Paused at the start of play, the page runs ahead in its idle time (but
    not while its tab is hidden), so that a seek forward is then as quick as
    during play."""
    browser.navigate(server.url())
    browser.wait_for("!document.getElementById('play').disabled", 30)
    browser.click("#play")
    browser.wait_for("zarveStats.graphicsFramesShown > 0", 30)
    press(browser, " ")
    browser.wait_for("zarveStats.paused", 5)
    hidden_tab = browser.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
    time.sleep(0.5)
    hidden_from = browser.evaluate(AHEAD + ".concat([document.visibilityState])")
    time.sleep(2)
    hidden_to = browser.evaluate(AHEAD)
    browser.send("Target.closeTarget", {"targetId": hidden_tab}, session=False)
    browser.send("Page.bringToFront")
    if hidden_from[4] != "hidden" or hidden_to[:2] != hidden_from[:2]:
        raise Failure(f"paused in a hidden tab the page ran ahead: {hidden_from} then {hidden_to}")
    browser.wait_for("Module._web_snapshots_complete() === 1", 30)
    done = browser.evaluate(AHEAD)
    if done[2] != hidden_from[2] or done[3] != "suspended":
        raise Failure(f"running ahead while paused at tick {hidden_from[2]} moved the show: {done}")
    # Paused with nothing new to show, the page asks for no animation frames.
    frames = browser.evaluate("zarveStats.animationFrames")
    time.sleep(1)
    if browser.evaluate("zarveStats.animationFrames") != frames:
        raise Failure("paused, the page went on asking for animation frames")
    took, landed = seek_by_timeline(browser, 9000)
    if not 9000 <= landed <= 9002:
        raise Failure(f"paused, the timeline set to 9000 went to {landed}")
    browser.wait_for(f"zarveStats.lastClock === {landed}", 5)  # its frame is shown, still paused
    print(f"browser explore: paused at tick {hidden_from[2]}, nothing ran ahead while hidden; shown, "
          f"{done[0] - hidden_to[0]:.0f} ms of running ahead in idle time reached the end; no animation frames "
          f"asked while nothing changed; a seek to 9000 then took {took:.1f} ms and its frame was shown")
    browser.navigate("about:blank")  # the next page loads afresh, whatever its address's fragment


# One look, from one animation frame: how far the sound heard leads the
# picture's clock and the frame on screen, and the page's stalls so far.
LOOK = ("[zarveStats.heardSeconds - zarveStats.pictureSeconds, zarveStats.heardSeconds - zarveStats.frameSeconds, "
        "zarveStats.stalls]")
# After a stall (animation frames more than 50 ms apart: the browser held
# the page back) the frames it made late are shown or passed over; looks
# that close after one say how loaded the machine was, not how the page
# keeps time.
STALL_SHADOW_LOOKS = 3


def judged(looks, stalls_before, first=0):
    """The looks (taken 0.1 s apart), from the `first`, with no stall in the
    shadow before them."""
    counts = [stalls_before] + [stalls for _, _, stalls in looks]
    return [look for i, look in enumerate(looks)
            if i >= first and counts[i + 1] == counts[max(0, i + 1 - STALL_SHADOW_LOOKS)]]


BAR = """({clock: document.getElementById('clock').textContent, seek: +document.getElementById('seek').value,
  status: document.getElementById('status').textContent, tick: zarveStats.lastClock})"""


def clock_text(tick, tenths):
    seconds = tick / 50
    if not tenths:
        return f"{int(seconds // 60)}:{int(seconds % 60):02d}"
    tenths = round(seconds * 10)
    return f"{tenths // 600}:{tenths % 600 / 10:04.1f}"


def av_apart(browser, looks=8):
    """The widest of `looks` judged looks at picture and sound (taken up to
    four times as many looks while the page stalls), or None when the
    browser stalled the page at every one."""
    stalls = browser.evaluate("zarveStats.stalls")
    taken = []
    while len(judged(taken, stalls)) < looks and len(taken) < 4 * looks:
        time.sleep(0.1)
        taken.append(browser.evaluate(LOOK))
    apart = [gap for _, gap, _ in judged(taken, stalls)]
    if not apart:
        print(f"browser check: picture and sound not judged: the page stalled at each of {len(taken)} looks")
        return None
    return max(apart, key=abs)


def run_explore_play(server, browser, capture):
    browser.navigate(server.url("#t=100"))
    browser.wait_for("!document.getElementById('play').disabled", 30)
    browser.click("#play")
    browser.wait_for("zarveStats.graphicsFramesShown > 0", 30)
    first = browser.evaluate("[zarveStats.lastClock, zarveStats.seeks]")
    if not 5000 <= first[0] <= 5010:
        raise Failure(f"#t=100 started at tick {first[0]}")
    problems = []
    log = [f"#t=100 started at tick {first[0]}"]
    # Seeks by key: (key, ticks it moves from the place before).
    for key, move in (("ArrowRight", 250), ("ArrowLeft", -250), ("PageDown", 1500), ("PageUp", -1500)):
        before = browser.evaluate("zarveStats.lastClock")
        press(browser, key)
        after = settle_tick(browser)
        if not before + move <= after <= before + move + 45:
            problems.append(f"{key} from {before} went to {after}")
        log.append(f"{key} {before} -> {after}")
    worst = av_apart(browser)
    if worst is not None and abs(worst) >= 0.045:
        problems.append(f"after the seeks picture and sound are {worst * 1000:.0f} ms apart")
    # A burst: three Right presses go 15 s on from where the burst began.
    before = browser.evaluate("zarveStats.lastClock")
    for _ in range(3):
        press(browser, "ArrowRight")
    after = settle_tick(browser)
    if not before + 750 <= after <= before + 795:
        problems.append(f"three quick Right presses from {before} went to {after}")
    log.append(f"3 x Right {before} -> {after}")
    # The slider.
    browser.evaluate("(() => { const s = document.getElementById('seek'); s.value = 7000; "
                     "s.dispatchEvent(new Event('change')); })()")
    after = settle_tick(browser)
    if not 7000 <= after <= 7045:
        problems.append(f"the timeline set to 7000 went to {after}")
    log.append(f"timeline -> {after}")
    # Paused: the picture holds, comma and period step one frame.
    press(browser, " ")
    held = settle_tick(browser)
    still = settle_tick(browser, 1)
    audio = browser.evaluate("zarveStats.audioState")
    if still != held or audio != "suspended":
        problems.append(f"paused, the tick went {held} -> {still}, audio {audio}")
    press(browser, ".")
    forward = settle_tick(browser, 0.4)
    press(browser, ",")
    back = settle_tick(browser, 0.4)
    if not held + 1 <= forward <= held + 2 or not back < forward:
        problems.append(f"paused at {held}: period went to {forward}, comma to {back}")
    # Paused, the bar tells the exact frame: the time in tenths, its tick.
    bar = browser.evaluate(BAR)
    if bar["status"] != f"paused at tick {back}" or not bar["clock"].startswith(clock_text(back, True)) \
            or bar["seek"] != back:
        problems.append(f"paused at tick {back} the bar shows {bar}")
    # The canvas shows the program's frame exactly; it is put from a view of
    # the program's memory, which must follow that memory when it grows.
    before = browser.evaluate(CANVAS_AGAINST_FRAME)
    browser.evaluate("Module._free(Module._malloc(Module.HEAPU8.length))")
    press(browser, ".")
    stepped = settle_tick(browser, 0.4)
    after = browser.evaluate(CANVAS_AGAINST_FRAME)
    if before["differ"] or after["differ"] or after["memory"] <= before["memory"] or stepped != back + 1 \
            or after["sum"] == before["sum"]:
        problems.append(f"the canvas against the program's frame, at {back}: {before}; the memory grown, "
                        f"stepped to {stepped}: {after}")
    log.append(f"paused {held}, . {forward}, , {back}")
    # The inspector shows the facts of the frame shown.
    press(browser, "i")
    time.sleep(0.2)
    panel = browser.evaluate("[!document.getElementById('inspector').hidden, "
                             "document.getElementById('inspector').textContent, zarveStats.facts, zarveStats.lastClock]")
    if not panel[0] or not panel[2] or panel[2]["tick"] != panel[3] or f"tick    {panel[3]}" not in panel[1]:
        problems.append(f"the inspector shows {panel[1]!r} at tick {panel[3]}")
    elif not panel[2]["channels"] or "voices" not in panel[2]:
        problems.append(f"the inspector has no channels or voices: {panel[2]}")
    # A link to this moment.
    browser.click("#link")
    time.sleep(0.2)
    link = browser.evaluate("[zarveStats.lastLink, location.hash]")
    want = f"#t={panel[3] / 50:.2f}"
    if not link[0] or not link[0].endswith(want) or link[1] != want:
        problems.append(f"the link to tick {panel[3]} is {link}")
    said = browser.evaluate(BAR)["status"]
    if link[0] not in said:
        problems.append(f"after Copy link the status says {said!r}")
    # Going on: the picture moves again, in step with the sound.
    press(browser, " ")
    time.sleep(1.5)
    going = browser.evaluate("[zarveStats.lastClock, zarveStats.audioState]")
    worst = av_apart(browser)
    if going[0] < back + 40 or going[1] != "running" or (worst is not None and abs(worst) >= 0.045):
        problems.append(f"after going on: tick {going[0]}, audio {going[1]}, "
                        f"{'-' if worst is None else f'{worst * 1000:.0f}'} ms apart")
    # Playing, the bar follows once a second: whole seconds, the tick and
    # the timeline of a frame at most a second old (once the link's line
    # has had its few seconds).
    browser.wait_for("/^tick \\d+$/.test(document.getElementById('status').textContent)", 6)
    bar = browser.evaluate(BAR)
    ticks = [int(t) for t in re.findall(r"^tick (\d+)$", bar["status"])]
    if not ticks or not 0 <= bar["tick"] - ticks[0] <= 55 or bar["seek"] != ticks[0] \
            or not bar["clock"].startswith(clock_text(ticks[0], False) + " /"):
        problems.append(f"playing at tick {bar['tick']} the bar shows {bar}")
    stats = browser.evaluate("zarveStats")
    times = sorted(stats["seekMs"])
    print("browser explore: " + "; ".join(log) + f"; {len(times)} seeks asked, from the ask to the show going on "
          f"at the target: median {times[len(times) // 2]:.0f} ms, worst {times[-1]:.0f} ms")
    if problems:
        raise Failure("; ".join(problems))
    # Esc while paused ends the show through its own shut-down.
    press(browser, " ")
    time.sleep(0.3)
    press(browser, "Escape")
    browser.wait_for("zarveStats.ended", 10)
    panel = browser.evaluate("document.getElementById('console').textContent")
    if panel != native_console(capture):
        problems.append(f"Esc while paused: the console panel shows {panel!r}")
    errors = browser.errors()
    if problems or errors:
        raise Failure("; ".join(problems + errors))
    expect_stopped(browser, "after Esc while paused")
    # A bad #t gets one line, and the show starts at 0.
    browser.navigate(server.url("#t=abc"))
    browser.wait_for("!document.getElementById('play').disabled", 30)
    notices = page_state(browser)["notices"]
    if len(notices) != 1 or "#t=abc" not in notices[0]:
        raise Failure(f"#t=abc: the page says {notices}")
    print(f"browser explore: {notices[0]}")


class Firefox:
    """Headless Firefox driven over Marionette (its own protocol: length-prefixed JSON on a local port)."""

    def __init__(self):
        import socket
        self.profile = tempfile.mkdtemp(prefix="zarve-firefox-")
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            prefs.write(f'user_pref("marionette.port", {port});\n'
                        'user_pref("media.autoplay.default", 1);\n'
                        'user_pref("browser.shell.checkDefaultBrowser", false);\n'
                        'user_pref("datareporting.policy.dataSubmissionEnabled", false);\n')
        binary = shutil.which("firefox-esr") or shutil.which("firefox")
        if not binary:
            raise Failure("no firefox on PATH (scripts/setup installs firefox-esr)")
        # Firefox plays through PulseAudio: a daemon of our own with a null sink
        # gives it a device to play to, as a desktop would.
        self.pulse = None
        environment = dict(os.environ)
        if shutil.which("pulseaudio"):
            home = os.path.join(self.profile, "pulse")
            os.makedirs(os.path.join(home, "runtime"))
            socket_path = os.path.join(home, "socket")
            self.pulse = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                 "-L", "module-null-sink sink_name=page rate=44100 channels=2",
                 "-L", f"module-native-protocol-unix socket={socket_path} auth-anonymous=1"],
                env={**environment, "HOME": home, "XDG_RUNTIME_DIR": os.path.join(home, "runtime"), "DISPLAY": ""},
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and subprocess.run(
                    ["pactl", "--server", "unix:" + socket_path, "info"], stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL).returncode != 0:
                time.sleep(0.1)
            environment["PULSE_SERVER"] = "unix:" + socket_path
        self.process = subprocess.Popen([binary, "--headless", "--marionette", "--no-remote", "--profile",
                                         self.profile], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=environment)
        deadline = time.monotonic() + 60
        while True:
            try:
                self.socket = socket.create_connection(("127.0.0.1", port), timeout=120)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise Failure("firefox did not open Marionette within 60 s")
                time.sleep(0.2)
        self.buffer = b""
        self._receive()  # the server's greeting
        self.next_id = 0
        self.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": True}}})

    def _receive(self):
        while b":" not in self.buffer:
            self.buffer += self.socket.recv(65536)
        length, rest = self.buffer.split(b":", 1)
        while len(rest) < int(length):
            rest += self.socket.recv(65536)
        message, self.buffer = rest[:int(length)], rest[int(length):]
        return json.loads(message)

    def command(self, name, params=None):
        self.next_id += 1
        data = json.dumps([0, self.next_id, name, params or {}]).encode()
        self.socket.sendall(str(len(data)).encode() + b":" + data)
        while True:
            reply = self._receive()
            if isinstance(reply, list) and reply[1] == self.next_id:
                if reply[2]:
                    raise Failure(f"{name}: {reply[2].get('message', reply[2])}")
                return reply[3]

    def evaluate(self, expression):
        return self.command("WebDriver:ExecuteScript", {"script": f"return ({expression});", "args": []})["value"]

    def wait_for(self, expression, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.2)
        raise Failure(f"firefox: timed out after {timeout} s waiting for: {expression}")

    def click(self, selector):
        element = self.command("WebDriver:FindElement", {"using": "css selector", "value": selector})["value"]
        self.command("WebDriver:ElementClick", {"id": next(iter(element.values()))})

    def close(self):
        try:
            self.command("Marionette:Quit")
        except (Failure, OSError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if self.pulse:
            self.pulse.terminate()
            self.pulse.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run_firefox(web_dir, capture, ticks):
    """zarve.html from disk in headless Firefox: check lines equal native, and it plays (silent without a device)."""
    expected = subprocess.run([capture, "--hashes", ticks], check=True, capture_output=True, text=True).stdout
    with tempfile.TemporaryDirectory() as alone, Firefox() as firefox:
        shutil.copy(os.path.join(web_dir, "zarve.html"), alone)
        url = "file://" + os.path.join(alone, "zarve.html")
        firefox.command("WebDriver:Navigate", {"url": f"{url}?check={ticks}"})
        firefox.wait_for("document.getElementById('check').dataset.state === 'done' || "
                         "!document.getElementById('failure').hidden", CHECK_BUDGET_S)
        difference = first_difference(expected.splitlines(),
                                      firefox.evaluate("document.getElementById('check').textContent").splitlines())
        if difference:
            raise Failure("firefox, zarve.html from disk: " + difference)
        firefox.command("WebDriver:Navigate", {"url": url})
        firefox.wait_for("!document.getElementById('play').disabled || !document.getElementById('failure').hidden", 30)
        failure = firefox.evaluate("document.getElementById('failure').hidden ? '' : "
                                   "document.getElementById('failure').textContent")
        if failure:
            raise Failure(f"firefox, zarve.html from disk: {failure}")
        firefox.click("#play")
        time.sleep(PLAY_SECONDS)
        stats = firefox.evaluate("({tick: zarveStats.lastClock, audio: zarveStats.audioState, silent: zarveStats.silent, "
                                 "played: zarveStats.framesPlayed, underruns: zarveStats.underruns})")
        print(f"browser firefox: zarve.html from disk: check lines equal native; {PLAY_SECONDS} s of play: tick "
              f"{stats['tick']}, audio {stats['audio']}{', silent (no audio device)' if stats['silent'] else ''}, "
              f"{stats['played']} sound frames, {stats['underruns']} underruns")
        if not 300 <= stats["tick"] <= 700:
            raise Failure(f"firefox: after {PLAY_SECONDS} s the show is at tick {stats['tick']}")
        if (firefox.pulse or not stats["silent"]) and (stats["audio"] != "running" or stats["played"] < 8 * 44100
                                                       or stats["underruns"]):
            raise Failure("firefox: zarve.html from disk did not play with sound")


def expect_stopped(browser, when):
    """Once the show has ended and its sound played: the console on the screen, the end said, nothing running."""
    browser.wait_for("zarveStats.stopped", 10)
    before = browser.evaluate("[zarveStats.animationFrames, zarveStats.framesPlayed]")
    time.sleep(1)
    after = browser.evaluate("""[zarveStats.animationFrames, zarveStats.framesPlayed, zarveStats.audioState,
      !document.getElementById('textscreen').hidden, document.getElementById('textscreen').textContent,
      !document.getElementById('ending').hidden, document.getElementById('console').textContent]""")
    if after[0] != before[0] or after[1] != before[1] or after[2] != "closed":
        raise Failure(f"{when}: still running: animation frames {before[0]} -> {after[0]}, sound frames "
                      f"{before[1]} -> {after[1]}, audio {after[2]}")
    on_screen = after[4].rstrip()
    if not (after[3] and after[5] and on_screen and after[6].rstrip().endswith(on_screen)):
        raise Failure(f"{when}: the screen does not show the end: {after[4]!r}")
    print(f"browser: {when} everything stopped; the screen shows the console and the end")


def run_first_frame(web_dir):
    """Prints the load time and the click-to-first-frame time of three fresh page loads (a figure, not a check)."""
    with Server(web_dir) as server:
        for _ in range(3):
            with Browser() as browser:
                browser.open_page()
                started = time.monotonic()
                browser.navigate(server.url())
                browser.wait_for("!document.getElementById('play').disabled", 30)
                loaded = time.monotonic() - started
                browser.click("#play")
                browser.wait_for("zarveStats.clickToFirstFrameMs !== null", 30)
                first = browser.evaluate("zarveStats.clickToFirstFrameMs")
                print(f"first frame: page ready {loaded * 1000:.0f} ms after navigation, "
                      f"first frame {first:.0f} ms after the click")


def read_stat(path):
    """A /proc stat file's command name and its fields after the name, or None
    where the task has gone."""
    try:
        with open(path) as stat:
            text = stat.read()
    except OSError:
        return None
    return text[text.index("(") + 1:text.rindex(")")], text.rsplit(")", 1)[1].split()


def live_processes():
    """{pid: the fields of its stat after the name} of every live process."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (stat := read_stat(f"/proc/{entry}/stat")):
            found[int(entry)] = stat[1]
    return found


def tree_cpu_seconds(root):
    """User and system CPU seconds of a process and its descendants (with the
    children they have reaped)."""
    ticks = os.sysconf("SC_CLK_TCK")
    processes = live_processes()
    parents = {pid: int(fields[1]) for pid, fields in processes.items()}
    return sum(sum(int(field) for field in fields[11:15]) / ticks for pid, fields in processes.items()
               if in_tree(pid, root, parents))


def in_tree(pid, root, parents):
    """Whether `pid` is `root` or one of its descendants, by `parents` ({pid: parent pid})."""
    while pid not in (root, 0, 1) and pid in parents:
        pid = parents[pid]
    return pid == root


def thread_cpu_seconds(root):
    """CPU seconds of each live thread of a process and its descendants, by
    where Chromium spends it: "main" (the page's renderer thread), "compositing"
    (the renderer's compositor and the display compositor), "audio" (the
    worklet, the output and the audio service) and "other"."""
    ticks = os.sysconf("SC_CLK_TCK")
    parents = {pid: int(fields[1]) for pid, fields in live_processes().items()}
    kinds = {}
    for pid in parents:
        try:
            with open(f"/proc/{pid}/cmdline") as cmdline:
                # Chromium's children rewrite their command line as one string.
                args = cmdline.read().replace("\0", " ").split()
        except OSError:
            continue
        kinds[pid] = ("audio" if "--utility-sub-type=audio.mojom.AudioService" in args else
                      next((a[len("--type="):] for a in args if a.startswith("--type=")), "browser"))
    groups = {"main": 0.0, "compositing": 0.0, "audio": 0.0, "other": 0.0}
    for pid in parents:
        if not in_tree(pid, root, parents):
            continue
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            stat = read_stat(f"/proc/{pid}/task/{task}/stat")
            if stat is None:
                continue
            name, fields = stat
            kind = kinds.get(pid)  # None where the process went before its command line was read
            if kind == "renderer" and int(task) == pid:
                group = "main"
            elif name in ("Compositor", "VizCompositorTh"):
                group = "compositing"
            elif "Audio" in name or kind == "audio":
                group = "audio"
            else:
                group = "other"
            groups[group] += (int(fields[11]) + int(fields[12])) / ticks
    return groups


def run_cpu(web_dir, zarve, seconds):
    """Prints the share of one core the page takes while it plays the show, and
    the native window program's over as long (a figure, not a check)."""
    seconds = float(seconds)
    native = subprocess.Popen([zarve], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL,
                              env={**os.environ, "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy",
                                   "ZARVE_CONSOLE": "raw"})
    time.sleep(2)
    before, started = tree_cpu_seconds(native.pid), time.monotonic()
    time.sleep(seconds)
    native_share = (tree_cpu_seconds(native.pid) - before) / (time.monotonic() - started)
    native.send_signal(2)
    native.wait(timeout=10)
    with Server(web_dir) as server, Browser(["--autoplay-policy=user-gesture-required"]) as browser:
        browser.open_page()
        browser.navigate(server.url())
        browser.wait_for("!document.getElementById('play').disabled", 30)
        browser.click("#play")
        browser.wait_for("zarveStats.graphicsFramesShown > 0", 30)
        time.sleep(2)
        frames = browser.evaluate("zarveStats.graphicsFramesShown")
        threads_before = thread_cpu_seconds(browser.process.pid)
        before, started = tree_cpu_seconds(browser.process.pid), time.monotonic()
        time.sleep(seconds)
        page_share = (tree_cpu_seconds(browser.process.pid) - before) / (time.monotonic() - started)
        threads = thread_cpu_seconds(browser.process.pid)
        elapsed = time.monotonic() - started
        fps = (browser.evaluate("zarveStats.graphicsFramesShown") - frames) / elapsed
        errors = browser.errors()
    print(f"page cpu: {page_share * 100:.1f} % of one core over {seconds:.0f} s, {fps:.1f} frames shown "
          f"per second; the native window {native_share * 100:.1f} % of one core")
    print("page cpu by thread: " + ", ".join(f"{group} {(threads[group] - threads_before[group]) / elapsed * 100:.1f} %"
                                             for group in threads))
    if errors:
        raise Failure("; ".join(errors))


# The page's two outputs without the show: its canvas (opaque, desynchronised,
# 640 x 400 shown in the page's picture box) given a new frame 50 times a
# second at animation frames, and its sound output (an AudioWorklet at 44.1 kHz
# with the page's playback latency, writing silence).
FLOOR_CANVAS = """<!doctype html><html><body style="margin:0;background:#101014">
<canvas width="640" height="400" style="display:block;image-rendering:pixelated"></canvas><script>
const canvas = document.querySelector('canvas'), box = new URLSearchParams(location.search);
canvas.style.width = box.get('w') + 'px';
canvas.style.height = box.get('h') + 'px';
const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
const frames = [0, 1, 2, 3].map((n) => {
  const image = new ImageData(640, 400);
  for (let i = 0; i < image.data.length; i += 4) image.data.set([(i >> 4) + 40 * n, 3 * n, i >> 10, 255], i);
  return image;
});
// A new frame for each 20 ms of the animation frames' clock: 50 a second at
// any display rate, as the show's.
let shown = 0, last = -1;
function frame(stamp) {
  const due = Math.floor(stamp / 20);
  if (due !== last) { last = due; context.putImageData(frames[shown++ % 4], 0, 0); }
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>"""
FLOOR_AUDIO = """<!doctype html><html><body><script>
const source = `class Silence extends AudioWorkletProcessor {
  process(inputs, outputs) { outputs[0][0].fill(0); outputs[0][1].fill(0); return true; } }
registerProcessor('silence', Silence);`;
(async () => {
  const audio = new AudioContext({ sampleRate: 44100, latencyHint: 'playback' });
  await audio.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(source));
  new AudioWorkletNode(audio, 'silence', { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] })
    .connect(audio.destination);
  await audio.resume();
  document.title = audio.state;
})();
</script></body></html>"""


def run_cpu_floor(web_dir, seconds):
    """Prints the CPU of the page's canvas and of its sound output, each alone
    in headless Chromium, over SECONDS (a figure, not a check)."""
    seconds = float(seconds)
    with Server(web_dir) as server, Browser() as browser:
        browser.open_page()
        browser.navigate(server.url())
        width, height = browser.evaluate("(() => { const r = document.getElementById('picture')"
                                         ".getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; })()")
    shares = {}
    with tempfile.TemporaryDirectory() as scratch:
        for name, text in (("canvas.html", FLOOR_CANVAS), ("audio.html", FLOOR_AUDIO)):
            with open(os.path.join(scratch, name), "w") as out:
                out.write(text)
        with Server(scratch) as server:
            for name, query, ready in (("canvas.html", f"?w={width}&h={height}", "true"),
                                       ("audio.html", "", "document.title === 'running'")):
                with Browser(["--autoplay-policy=no-user-gesture-required"]) as browser:
                    browser.open_page()
                    browser.navigate(f"http://127.0.0.1:{server.port}/{name}{query}")
                    browser.wait_for(ready, 30)
                    time.sleep(2)
                    before, started = tree_cpu_seconds(browser.process.pid), time.monotonic()
                    time.sleep(seconds)
                    shares[name] = (tree_cpu_seconds(browser.process.pid) - before) / (time.monotonic() - started)
                    errors = browser.errors()
                if errors:
                    raise Failure(f"{name}: " + "; ".join(errors))
    print(f"page cpu floor: the canvas alone at 50 frames/s in {width}x{height} {shares['canvas.html'] * 100:.1f} % "
          f"of one core, the sound output alone {shares['audio.html'] * 100:.1f} %, together "
          f"{(shares['canvas.html'] + shares['audio.html']) * 100:.1f} %")


def seek_by_timeline(browser, tick):
    """Sets the timeline to `tick` as a user lets go of it; returns the seek's time
    from the ask to the show going on there, and the tick it went on at."""
    seeks = browser.evaluate("zarveStats.seeks")
    browser.evaluate(f"(() => {{ const s = document.getElementById('seek'); s.value = {tick}; "
                     "s.dispatchEvent(new Event('change')); })()")
    browser.wait_for(f"zarveStats.seeks > {seeks}", 10)
    return browser.evaluate("[zarveStats.lastSeekMs, zarveStats.seekedTick]")


def run_seeks(web_dir, count):
    """Prints the time of random seeks on the page as it plays (a figure; a seek
    that does not land on its target fails): each forward one at least 30 s past
    the furthest moment played, each back one into the part played."""
    import random
    chooser = random.Random(24)
    with Server(web_dir) as server, Browser(["--autoplay-policy=user-gesture-required"]) as browser:
        browser.open_page()
        browser.navigate(server.url())
        browser.wait_for("!document.getElementById('play').disabled", 30)
        browser.click("#play")
        browser.wait_for("zarveStats.graphicsFramesShown > 0", 30)
        started = time.monotonic()
        frames = browser.evaluate("zarveStats.graphicsFramesShown")
        browser.wait_for("Module._web_snapshots_complete() === 1", 60)
        complete_s = time.monotonic() - started
        rate = (browser.evaluate("zarveStats.graphicsFramesShown") - frames) / complete_s
        ahead = browser.evaluate("[Module._web_run_ahead_ms(), Module._web_run_ahead_longest_ms(), "
                                 "zarveStats.stalls, zarveStats.underruns, zarveStats.tickSteps]")
        # The steps run ahead are nobody's: the picture went on by a tick or two a frame.
        leaked = sorted(int(step) for step in ahead[4] if not 0 <= int(step) <= 2)
        forward, back, missed = [], [], []
        played = browser.evaluate("zarveStats.lastClock")
        for _ in range(count):
            # Forward past the furthest moment played, from wherever the show is.
            if played + 1500 >= ShowEndTick - 60:
                target = chooser.randrange(0, 1000)
                took, landed = seek_by_timeline(browser, target)
                back.append(took)
            else:
                target = chooser.randrange(played + 1500, ShowEndTick - 60)
                took, landed = seek_by_timeline(browser, target)
                forward.append(took)
            if not target <= landed <= target + 2:
                missed.append(f"{target} went to {landed}")
            time.sleep(0.3)
            # Back into the part played.
            target = chooser.randrange(0, max(1, landed - 250))
            took, landed = seek_by_timeline(browser, target)
            back.append(took)
            if not target <= landed <= target + 2:
                missed.append(f"{target} went to {landed}")
            time.sleep(0.3)
            played = max(played, browser.evaluate("zarveStats.lastClock"), landed)
        stats = browser.evaluate("[zarveStats.stalls, zarveStats.underruns, Module._web_snapshot_bytes()]")
        errors = browser.errors()
    forward.sort()
    back.sort()
    print(f"page seeks: forward past the part played: {len(forward)} seeks, median {forward[len(forward) // 2]:.1f} "
          f"ms, worst {forward[-1]:.1f} ms; back into it: {len(back)} seeks, median {back[len(back) // 2]:.1f} ms, "
          f"worst {back[-1]:.1f} ms")
    print(f"page running ahead: snapshots to the end {complete_s:.1f} s after the first frame, "
          f"{ahead[0]:.0f} ms of running ahead (longest slice {ahead[1]:.1f} ms), {rate:.1f} frames shown per second "
          f"meanwhile, {ahead[2]} stalls, {ahead[3]} underruns; snapshots {stats[2] / (1 << 20):.1f} MiB; "
          f"after the seeks {stats[0]} stalls, {stats[1]} underruns")
    if leaked:
        missed.append(f"while running ahead the picture moved by {leaked} ticks a frame")
    if missed or errors:
        raise Failure("; ".join(missed + errors))


def page_state(browser):
    return browser.evaluate("({failure: document.getElementById('failure').hidden ? '' : "
                            "document.getElementById('failure').textContent, "
                            "notices: [...document.querySelectorAll('#notices div')].map(d => d.textContent), "
                            "playable: !document.getElementById('play').disabled && "
                            "!document.getElementById('play').hidden})")


# Page loads that cannot have their sound: (what, script run before the page's own,
# browser flags, host, word the line must hold). The scripts take away what an older
# browser lacks or make a step fail as a browser may; the plain-http host is a real
# non-secure origin, where Chromium keeps AudioWorkletNode but has no audioWorklet.
NO_SOUND_CASES = [
    ("no Web Audio", "delete window.AudioWorkletNode; delete window.AudioContext;", (), None, "no Web Audio"),
    ("no AudioWorkletNode", "delete window.AudioWorkletNode;", (), None, "worklet"),
    ("non-secure origin", "", ("--host-resolver-rules=MAP zarve.test 127.0.0.1",), "zarve.test", "not a secure"),
    ("AudioContext refused", "window.AudioContext = function () { throw new DOMException('no', 'NotSupportedError'); };",
     (), None, "would not open"),
    ("worklet refused", "AudioWorklet.prototype.addModule = () => Promise.reject(new DOMException('no', 'AbortError'));",
     (), None, "would not load"),
]

# Check lists the program refuses: the page plays instead, and nothing runs before the click.
BAD_CHECK_VALUES = ["", "-1", "abc", "1,,2", "2147483648"]

PAGE_IDLE = """({machineSeconds: Module._web_now() / 1193180, check: document.getElementById('check').dataset.state,
  status: document.getElementById('status').textContent, ended: zarveStats.ended})"""


def run_faults(web_dir):
    with Server(web_dir) as server:
        cases = [
            ("no WebAssembly", "delete window.WebAssembly;", "", "WebAssembly"),
            ("no WebAssembly, checking", "delete window.WebAssembly;", "?check=5", "WebAssembly"),
            ("no WebAssembly SIMD", "WebAssembly.validate = () => false;", "", "SIMD"),
        ]
        for what, script, query, word in cases:
            with Browser() as browser:
                browser.open_page(script)
                browser.navigate(server.url(query))
                browser.wait_for("!document.getElementById('failure').hidden", 30)
                state = page_state(browser)
                if word not in state["failure"] or "\n" in state["failure"]:
                    raise Failure(f"{what}: the page says {state['failure']!r}")
                # Nothing can be played, so no hint about keys either.
                if browser.evaluate("document.getElementById('hint').offsetParent !== null"):
                    raise Failure(f"{what}: the page still offers its keys")
                print(f"browser faults: {what}: {state['failure']}")
        for what, script, flags, host, word in NO_SOUND_CASES:
            with Browser(flags) as browser:
                browser.open_page(script)
                browser.navigate(server.url(host=host or "127.0.0.1"))
                browser.wait_for("!document.getElementById('failure').hidden", 30)
                state = page_state(browser)
                line = state["failure"]
                if word not in line or "Web Audio" not in line or "Error" in line or "\n" in line:
                    raise Failure(f"{what}: the page says {line!r}")
                if state["playable"] or browser.errors():
                    raise Failure(f"{what}: the page offers to play, or reported errors")
                print(f"browser faults: {what}: {line}")
        # No sound output (the context never starts): one line, and the show
        # plays silent on the page's clock.
        with Browser() as browser:
            browser.open_page("AudioContext.prototype.resume = function () { return new Promise(() => {}); };")
            browser.navigate(server.url())
            browser.wait_for("!document.getElementById('play').disabled", 30)
            browser.click("#play")
            browser.wait_for("zarveStats.silent", 10)
            first = browser.evaluate("zarveStats.lastClock")
            time.sleep(2)
            state, last = page_state(browser), browser.evaluate("zarveStats.lastClock")
            if len(state["notices"]) != 1 or "silent" not in state["notices"][0] or not 60 <= last - first <= 140:
                raise Failure(f"no sound output: {state['notices']}, ticks {first} -> {last} in 2 s")
            print(f"browser faults: no sound output: {state['notices'][0]} (ticks {first} -> {last} in 2 s)")
        # The sound starting late (after the page went silent): the show goes on with it.
        with Browser() as browser:
            browser.open_page("const resume = AudioContext.prototype.resume; AudioContext.prototype.resume = "
                              "function () { return new Promise((done) => setTimeout(() => resume.call(this)"
                              ".then(done), 2500)); };")
            browser.navigate(server.url())
            browser.wait_for("!document.getElementById('play').disabled", 30)
            browser.click("#play")
            browser.wait_for("zarveStats.soundStartedLate", 10)
            first = browser.evaluate("[zarveStats.lastClock, zarveStats.framesPlayed]")
            time.sleep(2)
            last = browser.evaluate("[zarveStats.lastClock, zarveStats.framesPlayed, zarveStats.silent, "
                                    "zarveStats.heardSeconds - zarveStats.frameSeconds]")
            if last[2] or last[1] - first[1] < 1.5 * 44100 or not 60 <= last[0] - first[0] <= 140 or abs(last[3]) >= 0.045:
                raise Failure(f"the sound starting late: ticks {first[0]} -> {last[0]}, sound frames {first[1]} -> "
                              f"{last[1]}, silent {last[2]}, {last[3] * 1000:.0f} ms apart")
            notices = page_state(browser)["notices"]
            if len(notices) != 1 or "started late" not in notices[0]:
                raise Failure(f"the sound starting late: the page says {notices}")
            print(f"browser faults: the sound starting 2.5 s late: {notices[0]} (from tick {first[0]})")
        with Browser() as browser:
            browser.open_page()
            # Bad values: one line each (a repeated one too), and the show still offers to play.
            bad = {"time=25%3A00%3A00": "time=", "fps=0": "fps=", "check=12,x": "check=", "colour=red": "colour",
                   "colour=blue": "colour", "fps=x": "fps="}
            browser.navigate(server.url("?" + "&".join(bad)))
            browser.wait_for("!document.getElementById('play').disabled", 30)
            state = page_state(browser)
            if len(state["notices"]) != len(set(bad.values())) or not all(
                    any(start in line for line in state["notices"]) for start in bad.values()):
                raise Failure(f"bad query values: the page says {state['notices']}")
            if not state["playable"] or state["failure"]:
                raise Failure("bad query values: the show does not offer to play")
            print("browser faults: bad query values:", " | ".join(state["notices"]))
            # A check list the program refuses: the page plays, as the program
            # decided, and runs nothing of the show before the click.
            for value in BAD_CHECK_VALUES:
                browser.navigate(server.url("?check=" + value))
                browser.wait_for("!document.getElementById('play').disabled", 30)
                time.sleep(1)
                state, idle = page_state(browser), browser.evaluate(PAGE_IDLE)
                if (len(state["notices"]) != 1 or "playing the show instead" not in state["notices"][0]
                        or idle["machineSeconds"] > 0.5 or idle["check"] != "idle" or idle["ended"]
                        or "Checking" in idle["status"]):
                    raise Failure(f"?check={value}: {state['notices']}, {idle}")
            browser.click("#play")
            browser.wait_for("zarveStats.graphicsFramesShown > 25", 10)
            first = browser.evaluate(f"[zarveStats.lastClock, {CANVAS_SUM}]")
            time.sleep(1)
            later = browser.evaluate(f"[zarveStats.lastClock, {CANVAS_SUM}, zarveStats.audioState]")
            if not (0 < first[0] < 100 and later[0] > first[0] + 30 and later[1] != first[1] and later[2] == "running"):
                raise Failure(f"?check={BAD_CHECK_VALUES[-1]} then Play: ticks {first[0]} -> {later[0]}, {later[2]}")
            print(f"browser faults: bad check lists {BAD_CHECK_VALUES}: one line each, nothing before the click, "
                  f"then Play plays from tick {first[0]}")
            # ULTRASND reaches the show as it is: a malformed one gets the card's
            # failure line before the banner, as natively, and the show plays silent.
            browser.navigate(server.url("?ultrasnd=x"))
            browser.wait_for("!document.getElementById('play').disabled", 30)
            panel = browser.evaluate("document.getElementById('console').textContent")
            if not panel.startswith("DEV_INIT: Device - ULTRASOUND DETECTION FAILED!\n"):
                raise Failure(f"?ultrasnd=x: the console panel shows {panel!r}")
            print("browser faults: ?ultrasnd=x:", panel.splitlines()[0])
        run_small_promises(server)


# Counts the page's animation frames against an independent loop of the test's own.
COUNT_LOOPS = """new Promise((done) => {
  const from = zarveStats.animationFrames;
  let own = 0;
  const tick = () => { if (++own < 60) requestAnimationFrame(tick); else done([zarveStats.animationFrames - from, own]); };
  requestAnimationFrame(tick);
})"""


def run_small_promises(server):
    """The favicon, the start time said and linked, and two clicks that start one show."""
    with Browser() as browser:
        browser.open_page()
        browser.navigate(server.url("?time=01%3A02%3A03"))
        browser.wait_for("!document.getElementById('play').disabled", 30)
        said = browser.evaluate("[document.getElementById('started').textContent, "
                                "document.querySelector('#started a').href]")
        if "01:02:03" not in said[0] or not said[1].endswith("?time=01:02:03"):
            raise Failure(f"?time=01:02:03: the page says {said}")
        # The icon comes with the page: no request for one, and it draws.
        icon = browser.evaluate("""new Promise((done) => {
          const img = new Image();
          img.onload = () => done(img.naturalWidth);
          img.onerror = () => done(0);
          img.src = document.querySelector('link[rel~=icon]').href;
        })""", await_promise=True)
        if not icon or any("favicon" in path for path in server.requested):
            raise Failure(f"favicon: drawn {icon} px wide, asked for {server.requested}")
        browser.navigate(server.url())
        browser.wait_for("!document.getElementById('play').disabled", 30)
        default = browser.evaluate("zarveStats.startTime")
        if not default or len(default) != 8 or default[2] != ":":
            raise Failure(f"the default start time is not said: {default!r}")
        browser.evaluate("document.getElementById('play').click(); document.getElementById('play').click()")
        browser.wait_for("zarveStats.graphicsFramesShown > 10", 10)
        page_loops, own = browser.evaluate(COUNT_LOOPS, await_promise=True)
        if not own - 3 <= page_loops <= own + 3:
            raise Failure(f"two clicks: the page ran {page_loops} animation frames while the test ran {own}")
        if browser.errors():
            raise Failure("; ".join(browser.errors()))
        print(f"browser faults: start time said ({default}, ?time= repeated it), favicon inline, "
              f"two clicks ran one loop ({page_loops} frames in {own})")


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "check":
            run_check(argv[2], argv[3], argv[4])
        elif len(argv) in (4, 5) and argv[1] == "play":
            run_play(argv[2], argv[3], argv[4] if len(argv) == 5 else None)
        elif len(argv) == 3 and argv[1] == "faults":
            run_faults(argv[2])
        elif len(argv) == 3 and argv[1] == "layout":
            run_layout(argv[2])
        elif len(argv) == 4 and argv[1] == "whole":
            run_whole(argv[2], argv[3])
        elif len(argv) == 5 and argv[1] == "one-file":
            run_one_file(argv[2], argv[3], argv[4])
        elif len(argv) == 4 and argv[1] == "explore":
            run_explore(argv[2], argv[3])
        elif len(argv) == 5 and argv[1] == "firefox":
            run_firefox(argv[2], argv[3], argv[4])
        elif len(argv) == 3 and argv[1] == "serve":
            run_serve(argv[2])
        elif len(argv) == 3 and argv[1] == "first-frame":
            run_first_frame(argv[2])
        elif len(argv) == 5 and argv[1] == "cpu":
            run_cpu(argv[2], argv[3], argv[4])
        elif len(argv) == 4 and argv[1] == "cpu-floor":
            run_cpu_floor(argv[2], argv[3])
        elif len(argv) == 4 and argv[1] == "seeks":
            run_seeks(argv[2], int(argv[3]))
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except Failure as failure:
        print(f"browser_check: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
