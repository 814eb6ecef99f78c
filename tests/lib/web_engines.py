"""The web page in each browser engine: Chromium (Blink), Firefox ESR (Gecko)
and WebKitGTK (WebKit), each driven as a web_browser.Browser is, so that
the page's checks (web_page, web_layout, web_app) run in any of them.

- chromium: headless Chromium and chromedriver, as web_browser starts it.
- firefox: Debian's firefox-esr, headless, driven over Firefox's own
  Marionette protocol by the small client below (npm's geckodriver would
  download a binary when installed). Everything but the loopback goes to a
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

import prerequisite
import web_browser
from selenium.common.exceptions import WebDriverException  # noqa: E402 (web_browser has checked for selenium)

ENGINES = ("chromium", "firefox", "webkit")

# What an engine logs for the page that the page cannot avoid without
# losing the feature in Chromium. WebKit knows neither manifest-src (a
# manifest is allowed by it alone, since default-src is 'none') nor the
# viewport's interactive-widget (which keeps the field above Chromium's
# on-screen keyboard).
ALLOWED_LOG = {
    "chromium": (),
    "firefox": (),
    "webkit": (
        "Unrecognized Content-Security-Policy directive 'manifest-src'",
        'Viewport argument key "interactive-widget" not recognized',
    ),
}

# What Firefox itself writes on its output among pages' console messages:
# its experiments' loader, which finds no network.
FIREFOX_OWN_OUTPUT = ("console.error: RSLoader:",)

# W3C WebDriver's key for a web element, which Marionette uses too.
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
STARTUP_TIMEOUT = 60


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
    share one. It listens on its socket in /tmp alone, not on Linux's
    abstract one, which every chroot on the machine shares: a test in a
    Debian root beside this machine's would reach this machine's display."""

    def __init__(self):
        xvfb = tool("Xvfb", "xvfb")
        reader, writer = os.pipe()
        self.process = subprocess.Popen(
            [xvfb, "-displayfd", str(writer), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-nolisten", "local"],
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


# ---- Marionette, Firefox's own remote protocol ----

class MarionetteError(Exception):
    pass


class Element:
    """A web element as selenium's WebElement has it, for the methods the
    page's tests use."""

    def __init__(self, client, reference: str):
        self.client = client
        self.id = reference

    def __eq__(self, other):
        return isinstance(other, Element) and other.id == self.id

    def __hash__(self):
        return hash(self.id)

    def _command(self, command: str, **parameters):
        return self.client.command(command, id=self.id, **parameters)

    @property
    def text(self) -> str:
        return self._command("WebDriver:GetElementText")

    def click(self):
        self._command("WebDriver:ElementClick")

    def send_keys(self, *keys: str):
        self._command("WebDriver:ElementSendKeys", text="".join(keys))

    def is_displayed(self) -> bool:
        return self._command("WebDriver:IsElementDisplayed")

    def is_enabled(self) -> bool:
        return self._command("WebDriver:IsElementEnabled")

    def get_attribute(self, name: str):
        """As selenium's: the property where the element has one, else the attribute."""
        value = self._command("WebDriver:GetElementProperty", name=name)
        if value is None:
            value = self._command("WebDriver:GetElementAttribute", name=name)
        return value


class SwitchTo:
    def __init__(self, client):
        self.client = client

    @property
    def active_element(self) -> Element:
        return self.client.element(self.client.command("WebDriver:GetActiveElement"))

    def frame(self, element: Element | None):
        self.client.command("WebDriver:SwitchToFrame", element=element.id if element else None)

    def default_content(self):
        self.client.command("WebDriver:SwitchToFrame", element=None)


class Marionette:
    """A client of Marionette: a TCP connection on which each command is
    [0, id, name, parameters] and each answer [1, id, error, result], every
    message sent as its length in bytes, a colon and its JSON."""

    def __init__(self, port: int):
        deadline = time.monotonic() + STARTUP_TIMEOUT
        while True:
            try:
                self.socket = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.socket.settimeout(300)
        self.buffer = b""
        self.next_id = 0
        self.receive()  # the server's greeting
        self.switch_to = SwitchTo(self)

    def receive(self):
        while b":" not in self.buffer:
            self.read_more()
        length, _, rest = self.buffer.partition(b":")
        while len(rest) < int(length):
            self.read_more()
            length, _, rest = self.buffer.partition(b":")
        self.buffer = rest[int(length):]
        return json.loads(rest[: int(length)])

    def read_more(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise MarionetteError("Firefox closed the connection")
        self.buffer += chunk

    def command(self, command: str, **parameters):
        self.next_id += 1
        message = json.dumps([0, self.next_id, command, parameters]).encode()
        self.socket.sendall(str(len(message)).encode() + b":" + message)
        while True:
            answer = self.receive()
            if answer[0] == 1 and answer[1] == self.next_id:
                break
        _, _, error, result = answer
        if error:
            if error.get("error") == "script timeout":
                raise web_browser.TimeoutException(error.get("message"))
            raise MarionetteError(f"{command}: {error.get('error')}: {error.get('message')}")
        # Commands answer {"value": ...}, or the value itself.
        if isinstance(result, dict) and set(result) == {"value"}:
            return result["value"]
        return result

    def element(self, value) -> Element:
        return Element(self, value[ELEMENT_KEY])

    def _wrap_arguments(self, arguments):
        return [{ELEMENT_KEY: a.id} if isinstance(a, Element) else a for a in arguments]

    def _unwrap(self, value):
        if isinstance(value, dict) and set(value) == {ELEMENT_KEY}:
            return self.element(value)
        if isinstance(value, list):
            return [self._unwrap(v) for v in value]
        return value

    def execute_script(self, script: str, *arguments):
        return self._unwrap(self.command("WebDriver:ExecuteScript", script=script,
                                         args=self._wrap_arguments(arguments)))

    def execute_async_script(self, script: str, *arguments):
        return self._unwrap(self.command("WebDriver:ExecuteAsyncScript", script=script,
                                         args=self._wrap_arguments(arguments)))

    def get(self, url: str):
        self.command("WebDriver:Navigate", url=url)

    def refresh(self):
        self.command("WebDriver:Refresh")

    @property
    def current_url(self) -> str:
        return self.command("WebDriver:GetCurrentURL")

    def find_element(self, by: str, value: str) -> Element:
        if by == "id":
            by, value = "css selector", f'[id="{value}"]'
        return self.element(self.command("WebDriver:FindElement", using=by, value=value))

    def find_elements(self, by: str, value: str) -> list[Element]:
        if by == "id":
            by, value = "css selector", f'[id="{value}"]'
        return [self.element(v) for v in self.command("WebDriver:FindElements", using=by, value=value)]

    def perform_actions(self, actions: list):
        self.command("WebDriver:PerformActions", actions=actions)
        self.command("WebDriver:ReleaseActions")

    def set_page_load_timeout(self, seconds: float):
        self.command("WebDriver:SetTimeouts", pageLoad=int(seconds * 1000))

    def set_window_rect(self, width: int, height: int):
        self.command("WebDriver:SetWindowRect", width=width, height=height)

    def in_chrome(self, script: str):
        """Runs script with the browser's own privileges, not a page's."""
        self.command("Marionette:SetContext", value="chrome")
        try:
            return self.command("WebDriver:ExecuteScript", script=script, args=[])
        finally:
            self.command("Marionette:SetContext", value="content")

    def quit(self):
        with contextlib.suppress(OSError, MarionetteError):
            self.command("Marionette:Quit", flags=["eForceQuit"])
        self.socket.close()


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
        self.driver.command("WebDriver:NewSession", capabilities={"alwaysMatch": {"timeouts": {"script": 120000}}})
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
