#!/usr/bin/env python3
"""The web build in headless Chromium, driven through the DevTools protocol.

  browser_check.py check   WEB_DIR CAPTURE TICKS   check mode: every frame hash and the
                                                   sound hash equal zarve-capture --hashes
  browser_check.py play    WEB_DIR CAPTURE [SHOT]  the play button, 10 s of the show, a hidden tab, Esc
  browser_check.py faults  WEB_DIR                 no WebAssembly, no Web Audio, bad query values
  browser_check.py first-frame WEB_DIR             prints the time from the click to the first frame
  browser_check.py cpu     WEB_DIR ZARVE SECONDS   prints the CPU the page takes playing the show, and
                                                   the native window program's over as long

WEB_DIR holds index.html, zarve.js and zarve.wasm; it is served on 127.0.0.1
at a free port for the run. Exit status 0 when every assertion held.
"""
import base64
import functools
import http.server
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CHECK_BUDGET_S = 600
PLAY_SECONDS = 10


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

    def log_message(self, *args):
        pass


class Server:
    """A static file server on 127.0.0.1 at a port the system chooses."""

    def __init__(self, directory):
        handler = functools.partial(QuietHandler, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, query=""):
        return f"http://127.0.0.1:{self.port}/index.html{query}"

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

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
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
        browser.send("Target.closeTarget", {"targetId": hidden_tab}, session=False)
        browser.send("Page.bringToFront")
        time.sleep(2)
        resumed = browser.evaluate("[document.visibilityState, zarveStats.lastClock, "
                                   "zarveStats.heardSeconds - zarveStats.frameSeconds]")
        print(f"browser play: hidden at tick {hidden_from[1]} ({hidden_from[0]}), {hidden_to} after 3 s; "
              f"2 s after showing again tick {resumed[1]}, the frame shown {resumed[2] * 1000:.1f} ms "
              "behind the sound heard")
        if errors or browser.errors():
            raise Failure("; ".join(errors + browser.errors()))
        if hidden_from[0] != "hidden" or hidden_to - hidden_from[1] > 10:
            raise Failure("the show went on while its tab was hidden")
        if resumed[0] != "visible" or not 60 <= resumed[1] - hidden_to <= 140:
            raise Failure(f"the show did not go on from tick {hidden_to} at its pace once shown again")
        # The frame shown is the newest whose boundary the sound has reached.
        if not 0 <= resumed[2] < 0.045:
            raise Failure(f"picture and sound are {resumed[2] * 1000:.0f} ms apart")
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
        if stats["audioState"] != "running":
            raise Failure(f"the audio graph is {stats['audioState']}, not running")
        if len(sums) < 3:
            raise Failure("the canvas did not change while the show played")
        if fps < 5:
            raise Failure(f"only {fps:.1f} frames shown per second")
        # The audio clock paces the show: ten seconds of it reach about tick 500.
        if not 300 <= stats["lastClock"] <= 700:
            raise Failure(f"after {elapsed:.0f} s the show is at tick {stats['lastClock']}")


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


def tree_cpu_seconds(root):
    """User and system CPU seconds of a process and its descendants (with the
    children they have reaped)."""
    ticks = os.sysconf("SC_CLK_TCK")
    parents, cpu = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(entry)] = int(fields[1])
        cpu[int(entry)] = sum(int(field) for field in fields[11:15]) / ticks
    total = 0.0
    for pid, seconds in cpu.items():
        ancestor = pid
        while ancestor not in (root, 0, 1) and ancestor in parents:
            ancestor = parents[ancestor]
        if ancestor == root:
            total += seconds
    return total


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
        before, started = tree_cpu_seconds(browser.process.pid), time.monotonic()
        time.sleep(seconds)
        page_share = (tree_cpu_seconds(browser.process.pid) - before) / (time.monotonic() - started)
        fps = (browser.evaluate("zarveStats.graphicsFramesShown") - frames) / (time.monotonic() - started)
        errors = browser.errors()
    print(f"page cpu: {page_share * 100:.1f} % of one core over {seconds:.0f} s, {fps:.1f} frames shown "
          f"per second; the native window {native_share * 100:.1f} % of one core")
    if errors:
        raise Failure("; ".join(errors))


def page_state(browser):
    return browser.evaluate("({failure: document.getElementById('failure').hidden ? '' : "
                            "document.getElementById('failure').textContent, "
                            "notices: [...document.querySelectorAll('#notices div')].map(d => d.textContent), "
                            "playable: !document.getElementById('play').disabled && "
                            "!document.getElementById('play').hidden})")


def run_faults(web_dir):
    with Server(web_dir) as server:
        cases = [
            # (what, script run before the page's own, query, word of the expected line);
            # the scripts take away what an older browser lacks.
            ("no WebAssembly", "delete window.WebAssembly;", "", "WebAssembly"),
            ("no WebAssembly, checking", "delete window.WebAssembly;", "?check=5", "WebAssembly"),
            ("no Web Audio", "delete window.AudioWorkletNode; delete window.AudioContext;", "", "Web Audio"),
        ]
        for what, script, query, word in cases:
            with Browser() as browser:
                browser.open_page(script)
                browser.navigate(server.url(query))
                browser.wait_for("!document.getElementById('failure').hidden", 30)
                state = page_state(browser)
                if word not in state["failure"] or "\n" in state["failure"]:
                    raise Failure(f"{what}: the page says {state['failure']!r}")
                print(f"browser faults: {what}: {state['failure']}")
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
        # Bad values: one line each, and the show still offers to play.
        with Browser() as browser:
            browser.open_page()
            bad = {"time=25%3A00%3A00": "time=", "fps=0": "fps=", "check=12,x": "check=", "colour=red": "colour"}
            browser.navigate(server.url("?" + "&".join(bad)))
            browser.wait_for("!document.getElementById('play').disabled", 30)
            state = page_state(browser)
            if len(state["notices"]) != len(bad) or not all(
                    any(start in line for line in state["notices"]) for start in bad.values()):
                raise Failure(f"bad query values: the page says {state['notices']}")
            if not state["playable"] or state["failure"]:
                raise Failure("bad query values: the show does not offer to play")
            print("browser faults: bad query values:", " | ".join(state["notices"]))
            # ULTRASND reaches the show as it is: a malformed one gets the card's
            # failure line before the banner, as natively, and the show plays silent.
            browser.navigate(server.url("?ultrasnd=x"))
            browser.wait_for("!document.getElementById('play').disabled", 30)
            panel = browser.evaluate("document.getElementById('console').textContent")
            if not panel.startswith("DEV_INIT: Device - ULTRASOUND DETECTION FAILED!\n"):
                raise Failure(f"?ultrasnd=x: the console panel shows {panel!r}")
            print("browser faults: ?ultrasnd=x:", panel.splitlines()[0])


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "check":
            run_check(argv[2], argv[3], argv[4])
        elif len(argv) in (4, 5) and argv[1] == "play":
            run_play(argv[2], argv[3], argv[4] if len(argv) == 5 else None)
        elif len(argv) == 3 and argv[1] == "faults":
            run_faults(argv[2])
        elif len(argv) == 3 and argv[1] == "first-frame":
            run_first_frame(argv[2])
        elif len(argv) == 5 and argv[1] == "cpu":
            run_cpu(argv[2], argv[3], argv[4])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except Failure as failure:
        print(f"browser_check: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
