"""The web page in each browser engine: Chromium (Blink), Firefox ESR (Gecko)
and WebKitGTK (WebKit), each driven as a web_browser.Browser is, so that
the page's checks (web_page, web_layout, web_app) run in any of them.

- chromium: headless Chromium and chromedriver, as web_browser starts it.
- firefox: Debian's firefox-esr, headless, driven over Firefox's own
  Marionette protocol by the small client in marionette.py (Debian has no
  geckodriver, and npm's would download a binary when installed). Everything but the loopback goes to a
  proxy on the loopback that refuses it, so Firefox sends nothing away.
- webkit: WebKitGTK's MiniBrowser driven by WebKitWebDriver
  (webkit2gtk-driver), on an X display of its own (Xvfb). Its window is at least 447 CSS pixels wide.

session(NAME) gives a browser with the web_browser.Browser methods, and
in_frame() shows the page in a frame of a phone's size;
log_problems() lists what the engine logged. WebKitWebDriver has no log,
and MiniBrowser writes its console to its standard error only when not
driven, so webkit_load_log() opens a page once without the driver.

Messages each engine logs for the page that the page cannot avoid, by
name, are in ALLOWED_LOG.
"""

import contextlib
import json
import os
import pathlib
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import marionette
import prerequisite
import web_browser
from marionette import Marionette, MarionetteError
from selenium.common.exceptions import WebDriverException  # noqa: E402 (web_browser has checked for selenium)

ENGINES = ("chromium", "firefox", "webkit")

# What an engine logs for the page that the page cannot avoid without
# losing the feature in Chromium. WebKit knows neither manifest-src (a
# manifest is allowed by it alone, since default-src is 'none') nor the
# viewport's interactive-widget (which keeps the field above Chromium's
# on-screen keyboard).
#
# Firefox fetches some of the page's files itself, beside the page (its
# icons for the home screen and the tab), through the page's worker, and
# says a load that a navigation cancelled half way, as the tests' quick
# reloads do now and then, was an "unexpected error" of the worker. The
# worker's answers are held to what they must be in every engine, and
# Chromium and WebKit log what a worker does wrong.
ALLOWED_LOG = {
    "chromium": (),
    "firefox": ("A ServiceWorker intercepted the request and encountered an unexpected error",),
    "webkit": (
        "Unrecognized Content-Security-Policy directive 'manifest-src'",
        'Viewport argument key "interactive-widget" not recognized',
    ),
}

# What Firefox itself writes on its output among pages' console messages:
# its experiments' loader, which finds no network.
FIREFOX_OWN_OUTPUT = ("console.error: RSLoader:",)

STARTUP_TIMEOUT = marionette.STARTUP_TIMEOUT


def unexpected_log(engine: str, messages: list[str]) -> list[str]:
    """The messages that ALLOWED_LOG does not allow for the engine."""
    return [m for m in messages if not any(allowed in m for allowed in ALLOWED_LOG[engine])]


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def tool(path_or_name: str, package: str) -> str:
    found = shutil.which(path_or_name)
    if not found:
        prerequisite.missing(f"{path_or_name} not found (Debian package {package})")
    return found


def minibrowser() -> str:
    """WebKitGTK's MiniBrowser, which is in the library's folder, not in PATH."""
    for folder in sorted(pathlib.Path("/usr/lib").glob("*/webkit2gtk-4.*")) + sorted(
        pathlib.Path("/usr/libexec").glob("webkit2gtk-4.*")
    ):
        if (folder / "MiniBrowser").is_file():
            return str(folder / "MiniBrowser")
    prerequisite.missing("WebKitGTK's MiniBrowser not found (Debian package libwebkit2gtk-4.1-0)")
    return ""


class Display:
    """An X display of its own for WebKit, a new Xvfb server's (package
    xvfb), ended with close(), whatever display the desktop has. Xvfb picks
    a free display itself (-displayfd), so that tests running at once never
    share one: a number on which nothing listens at Linux's abstract
    socket, which every process on the machine shares, those of a Debian
    root beside it too, and which an X client tries first. Told
    -displayfd, Xvfb takes no lock file in /tmp, and its socket there
    replaces another server's of the same number: without the abstract
    socket, every display would be :0."""

    def __init__(self):
        xvfb = tool("Xvfb", "xvfb")
        reader, writer = os.pipe()
        self.process = subprocess.Popen(
            [xvfb, "-displayfd", str(writer), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=[writer], start_new_session=True,
        )
        os.close(writer)
        number = b""
        while select.select([reader], [], [], STARTUP_TIMEOUT)[0]:
            chunk = os.read(reader, 16)
            number += chunk
            if not chunk or number.endswith(b"\n"):
                break
        os.close(reader)
        if not number.strip().isdigit():
            self.close()
            sys.exit("Xvfb did not start")
        self.environment = dict(os.environ, DISPLAY=":" + number.strip().decode())
        for variable in ("XAUTHORITY", "WAYLAND_DISPLAY"):
            self.environment.pop(variable, None)

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
            self.process = None


# ---- Firefox, driven over Marionette (marionette.py) ----

# Firefox's preferences beyond those Marionette sets itself: no first-run
# pages, no updates, no reports, and every address but the loopback's sent
# to a proxy on the loopback that nothing listens on.
FIREFOX_PREFERENCES = {
    "marionette.port": 0,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.enabled": False,
    "app.update.disabledForTesting": True,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.trr.mode": 5,
    "network.prefetch-next": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": 9,
    "network.proxy.share_proxy_settings": True,
    "network.proxy.no_proxies_on": "127.0.0.1,localhost",
    "app.normandy.enabled": False,
    "app.shield.optoutstudies.enabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "messaging-system.rsexperimentloader.enabled": False,
    "devtools.console.stdout.content": True,
    "devtools.console.stdout.chrome": False,
    # A test navigates without a person's click, which this would take for
    # a tracker's redirects.
    "privacy.bounceTrackingProtection.mode": 0,
}

# The console's messages of pages (not of the browser itself) since the
# time given (milliseconds): errors and warnings (of the policy, of
# scripts). What scripts write with console.* goes to Firefox's standard
# output (devtools.console.stdout.content).
FIREFOX_LOG_SCRIPT = """
const since = %d;
const errors = Services.console.getMessageArray().filter(m =>
  m instanceof Ci.nsIScriptError && m.timeStamp >= since && !m.isFromChromeContext &&
  !m.category.startsWith('chrome')).map(m =>
  [m.timeStamp, (m.flags & 1 ? 'WARNING' : 'SEVERE') + ': ' + m.sourceName + ' ' + m.errorMessage]);
return errors;
"""


class Browser(web_browser.Browser):
    """One engine's browser, with web_browser.Browser's methods."""

    def __init__(self, engine: str, width: int = 1280, height: int = 900):
        self.engine = engine
        self.display = None
        self.process = None
        self.log_since = 0
        self.output_read = 0
        if engine == "chromium":
            super().__init__(width, height)
            return
        self.profile = tempfile.TemporaryDirectory(prefix=f"calculadora-{engine}-")
        if engine == "firefox":
            self.start_firefox(width, height)
        elif engine == "webkit":
            self.start_webkit(width, height)
        else:
            raise ValueError(engine)

    def start_firefox(self, width: int, height: int):
        firefox = tool("firefox-esr", "firefox-esr")
        profile = pathlib.Path(self.profile.name)
        (profile / "user.js").write_text(
            "".join(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n" for k, v in FIREFOX_PREFERENCES.items())
        )
        self.output_file = open(profile / "firefox.log", "w")
        self.process = subprocess.Popen(
            [firefox, "--headless", "--marionette", "--remote-allow-system-access", "--no-remote",
             "--profile", str(profile), f"--width={width}", f"--height={height}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self.output_file, stderr=subprocess.STDOUT,
            env=dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1"),
        )
        port_file = profile / "MarionetteActivePort"
        if not web_browser.wait_for(lambda: port_file.exists() and port_file.read_text().strip(),
                                    timeout=STARTUP_TIMEOUT):
            self.close()
            sys.exit(f"Firefox did not start Marionette: {(profile / 'firefox.log').read_text()[-2000:]}")
        self.driver = Marionette(int(port_file.read_text()))
        self.driver.command("WebDriver:NewSession", capabilities={"alwaysMatch": {"timeouts": {"script": web_browser.SCRIPT_TIMEOUT * 1000}}})
        self.log_since = int(time.time() * 1000)

    def start_webkit(self, width: int, height: int):
        driver = tool("WebKitWebDriver", "webkit2gtk-driver")
        browser = minibrowser()
        self.display = Display()
        self.output_file = open(pathlib.Path(self.profile.name) / "webkit.log", "w")
        options = web_browser.webdriver.WebKitGTKOptions()
        options.binary_location = browser
        options.add_argument("--automation")
        # WebKitWebDriver takes no port 0: a free one, and another should a
        # process take it first.
        for attempt in range(3):
            port = free_port()
            self.process = subprocess.Popen(
                [driver, f"--port={port}", "--host=127.0.0.1"],
                stdin=subprocess.DEVNULL, stdout=self.output_file, stderr=subprocess.STDOUT,
                env=self.display.environment,
            )
            deadline = time.monotonic() + STARTUP_TIMEOUT
            while self.process.poll() is None:
                try:
                    self.driver = web_browser.webdriver.Remote(f"http://127.0.0.1:{port}", options=options)
                    self.driver.set_script_timeout(web_browser.SCRIPT_TIMEOUT)
                    break
                except Exception:
                    if time.monotonic() > deadline:
                        self.close()
                        raise
                    time.sleep(0.2)
            if self.process.poll() is None:
                break
        else:
            self.output_file.flush()
            log = pathlib.Path(self.output_file.name).read_text()[-2000:]
            self.close()
            sys.exit(f"WebKitWebDriver did not start: {log}")
        self.driver.set_window_rect(width=width, height=height)

    def close(self):
        with contextlib.suppress(Exception):
            self.driver.quit()
        if self.process:
            if self.process.poll() is None:
                self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.output_file.close()
        if self.display:
            self.display.close()
        self.profile.cleanup()

    def state(self):
        """As web_browser's, and None while a page is being replaced by
        another (a reload), when the document has no element yet."""
        return self.script_or_none("return document.documentElement && document.documentElement.dataset.state")

    def script_or_none(self, script: str):
        """The script's value, or None where the page went away under it."""
        try:
            return self.driver.execute_script(script)
        except (MarionetteError, WebDriverException):
            return None

    def end_input(self, text: str = ""):
        """Types text and presses Ctrl+D in the field. Marionette and
        WebKitWebDriver release Ctrl by themselves at the end, and would send
        the NULL key that releases it as one more key, which ends the pause."""
        if self.engine != "chromium":
            self.field().send_keys(text + web_browser.Keys.CONTROL + "d")
        else:
            super().end_input(text)

    def press_key(self, key: str = "x"):
        if self.engine == "firefox":
            self.driver.perform_actions([{"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}])
        else:
            super().press_key(key)

    def log_problems(self) -> list[str]:
        """What the engine logged since the last call (WebKit: nothing it can tell)."""
        if self.engine == "chromium":
            return super().log_problems()
        if self.engine == "firefox":
            messages = self.driver.in_chrome(FIREFOX_LOG_SCRIPT % self.log_since)
            if messages:
                self.log_since = max(stamp for stamp, _ in messages) + 1
            return [text for _, text in messages] + self.new_output_lines("console.")
        return []

    def new_output_lines(self, start: str) -> list[str]:
        """The lines of the browser's output that begin with start, since the last call."""
        self.output_file.flush()
        with open(self.output_file.name, errors="replace") as output:
            output.seek(self.output_read)
            lines = output.read().splitlines()
            self.output_read = output.tell()
        return [line for line in lines if line.startswith(start) and not line.startswith(FIREFOX_OWN_OUTPUT)]

    def reload(self):
        """Reloads the page as a person does (WebDriver's refresh in Firefox
        passes by the service worker), and waits until it has settled."""
        self.driver.execute_script("window.calculadoraReloading = true; setTimeout(function () { location.reload(); });")
        web_browser.wait_for(lambda: self.script_or_none(
            "return !!document.documentElement && !window.calculadoraReloading"), timeout=30)
        return self.wait_until_settled(timeout=30)

    def requests(self, documents):
        raise NotImplementedError("only Chromium's log lists the requests")


@contextlib.contextmanager
def session(engine: str, width: int = 1280, height: int = 900):
    browser = Browser(engine, width, height)
    try:
        yield browser
    finally:
        browser.close()


# A page of the test's own that holds the page in a frame of a phone's size.
FRAME_PAGE = """<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>frame</title>
<link rel="icon" href="data:,">
<style>body { margin: 0 } iframe { border: 0; display: block }</style></head>
<body><iframe id="phone" src="index.html" width="{width}" height="{height}"></iframe></body></html>
"""


@contextlib.contextmanager
def in_frame(browser, server_url: str, folder: pathlib.Path, width: int, height: int):
    """The page served from folder at server_url, in a frame width x height
    CSS pixels, which the driver's commands address until the end: a phone's
    width where a window cannot be so narrow (WebKit's)."""
    # A page for each size.
    frame = folder / f"frame-{width}x{height}.html"
    frame.write_text(FRAME_PAGE.replace("{width}", str(width)).replace("{height}", str(height)))
    try:
        browser.driver.get(server_url + frame.name)
        browser.driver.switch_to.frame(browser.driver.find_element("id", "phone"))
        yield
    finally:
        browser.driver.switch_to.default_content()
        frame.unlink()


def webkit_load_log(url: str, seconds: float = 5) -> list[str]:
    """What MiniBrowser writes of its console while it shows url for
    seconds, not driven: one message a line (on its standard error). Its output is a terminal, on
    which each line is written as it ends."""
    browser = minibrowser()
    display = Display()
    main, terminal = pty.openpty()
    try:
        process = subprocess.Popen(
            [browser, "--enable-write-console-messages-to-stdout=true", url],
            stdin=subprocess.DEVNULL, stdout=terminal, stderr=terminal, env=display.environment,
            start_new_session=True,
        )
        os.close(terminal)
        written = b""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([main], [], [], left)[0]:
                try:
                    written += os.read(main, 65536)
                except OSError:  # the browser has ended
                    break
        os.killpg(process.pid, signal.SIGTERM)
        process.wait()
        return [line for line in written.decode(errors="replace").splitlines() if "CONSOLE" in line]
    finally:
        os.close(main)
        display.close()
