"""Headless Chromium for the web page's tests: one browser session, the page
opened from disk or from a local HTTP server, and what the page shows.

The page marks its state on <html data-state>: "running", "reading" (a read
waits for a line), "pause" and "ended" (web/terminal.js).
"""

import contextlib
import dataclasses
import http.server
import json
import os
import pathlib
import shutil
import tempfile
import time

import failure_report
import local_server
import prerequisite

webdriver = prerequisite.module("selenium.webdriver", "python3-selenium")
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.common.exceptions import TimeoutException  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

# What the program wrote, without the echo of what was typed.
OUTPUT_SCRIPT = """
return Array.from(document.querySelectorAll('#dialogue span.output'))
    .map(function (span) { return span.textContent; }).join('');
"""
ECHO_SCRIPT = """
return Array.from(document.querySelectorAll('#dialogue span.echo'))
    .map(function (span) { return span.textContent; }).join('');
"""

WHERE_SCRIPT = """
var worker = navigator.serviceWorker && navigator.serviceWorker.controller;
return {url: location.href, readyState: document.readyState,
        state: document.documentElement.dataset.state || null,
        worker: worker ? worker.state : null,
        shown: ((document.getElementById('dialogue') || {}).textContent || '').slice(-300)};
"""

# Sends lines as Enter in the field does, and ends the input as Ctrl+D does,
# by the page's own key handlers: for inputs of thousands of lines or
# millions of characters, and for characters a keyboard does not type.
# A script that sends a megabyte of blanks, line by line, takes some 20 s
# of a free processor, and one that sends a ten-million-digit line waits
# while the page shows it: on two cores shared by four browsers and
# another run, each takes minutes.
SCRIPT_TIMEOUT = 600

TYPE_SCRIPT = """
var field = document.getElementById('line');
var lines = arguments[0];
for (var i = 0; i < lines.length; i++) {
    field.value = lines[i];
    field.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
}
if (arguments[1] !== null) {
    field.value = arguments[1];
    field.dispatchEvent(new KeyboardEvent('keydown', {key: 'd', ctrlKey: true, bubbles: true}));
}
"""


def find_tool(*names: str) -> str:
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    prerequisite.missing(f"none of {', '.join(names)} found (Debian packages chromium, chromium-driver)")
    return ""


@dataclasses.dataclass
class Answer:
    """What a server answers for a path in place of a file: its body sent
    over that many seconds, the headers at once."""

    status: int
    headers: dict[str, str]
    body: bytes = b""
    seconds: float = 0


class Server(local_server.Server):
    """The page's folder on a local HTTP server on 127.0.0.1, which keeps
    the path of every request it answers; answers, by path, are answered
    in place of files."""

    def __init__(self, folder: pathlib.Path, port: int = 0, answers: dict[str, Answer] | None = None):
        self.paths = []
        paths = self.paths
        answers = answers or {}

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                paths.append(self.path)

            def do_GET(self):
                answer = answers.get(self.path)
                if answer is None:
                    super().do_GET()
                    return
                self.send_response(answer.status)
                for name, value in {**answer.headers, "Content-Length": str(len(answer.body))}.items():
                    self.send_header(name, value)
                self.end_headers()
                pieces = 32 if answer.seconds else 1
                size = max(1, -(-len(answer.body) // pieces))
                # A client may go away before the end.
                with contextlib.suppress(ConnectionError):
                    for start in range(0, len(answer.body), size):
                        time.sleep(answer.seconds / pieces)
                        self.wfile.write(answer.body[start:start + size])
                        self.wfile.flush()

        super().__init__(folder, Handler, port)


class Browser:
    def __init__(self, width: int = 1280, height: int = 900, font_size: int = 16):
        """font_size: the browser's default font size, which a user who
        wants larger text sets (16 pixels unless set)."""
        chromium = find_tool("chromium", "chromium-browser")
        driver = find_tool("chromedriver")
        self.profile = tempfile.TemporaryDirectory(prefix="calculadora-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for argument in [
            "--headless=new",
            f"--user-data-dir={self.profile.name}",
            f"--window-size={width},{height}",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
        ]:
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"webkit": {"webprefs": {"default_font_size": font_size}}})
        if os.geteuid() == 0:
            # As root, Chromium runs only without its sandbox.
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.driver = webdriver.Chrome(options=options, service=Service(executable_path=driver))
        self.driver.set_script_timeout(SCRIPT_TIMEOUT)

    def close(self):
        self.driver.quit()
        self.profile.cleanup()

    def open(self, url: str):
        self.driver.get(url)
        self.wait_until_settled()

    def state(self) -> str:
        return self.driver.execute_script("return document.documentElement.dataset.state")

    def wait_until_settled(self, timeout: float = 300) -> str:
        """Waits until the program waits for something, or has ended; when it
        does not, the TimeoutException says where the page stood."""
        try:
            WebDriverWait(self.driver, timeout, poll_frequency=0.02).until(
                lambda _: self.state() in ("reading", "pause", "ended")
            )
        except TimeoutException:
            raise TimeoutException(f"not settled in {timeout} s: {self.where()}") from None
        return self.state()

    def where(self) -> str:
        """The page's address, load and state, and its worker's, for a failure's message;
        and the address the driver gives, which can differ (WebKit's empty page at a blob:
        address is about:blank to its own script)."""
        try:
            return f"{self.driver.current_url}: {self.driver.execute_script(WHERE_SCRIPT)}"
        except Exception as error:  # a page that no longer answers
            return f"the page does not answer: {str(error)[:200]}"

    def output(self) -> str:
        return self.driver.execute_script(OUTPUT_SCRIPT)

    def echo(self) -> str:
        return self.driver.execute_script(ECHO_SCRIPT)

    def field(self):
        return self.driver.find_element(By.ID, "line")

    def type_line(self, text: str):
        """Types text into the field and presses Enter, as a person does."""
        self.field().send_keys(text + Keys.ENTER)

    def end_input(self, text: str = ""):
        """Types text and presses Ctrl+D in the field."""
        self.field().send_keys(text + Keys.CONTROL + "d" + Keys.NULL)

    def send_by_script(self, lines: list[str], then_end: str | None):
        self.driver.execute_script(TYPE_SCRIPT, lines, then_end)

    def press_key(self, key: str = "x"):
        webdriver.ActionChains(self.driver).send_keys(key).perform()

    def log_problems(self) -> list[str]:
        """Every message in the browser's log since the last call."""
        return [f"{entry['level']}: {entry['message']}" for entry in self.driver.get_log("browser")]

    def requests(self, documents: tuple[str, ...]) -> list[str]:
        """The URL of every request made since the last call for one of the
        documents (not for the browser's own pages, such as its new tab)."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                params = message["params"]
                if params.get("documentURL") in documents:
                    urls.append(params["request"]["url"])
        return urls


@contextlib.contextmanager
def session(width: int = 1280, height: int = 900, font_size: int = 16):
    browser = Browser(width, height, font_size)
    try:
        yield browser
    finally:
        browser.close()


def wait_for(condition, timeout: float = 10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def report(failures: list[str], browser: Browser) -> int:
    """Prints the failures, with every message in the browser's log as one
    more; the test's exit status."""
    log = [f"browser log: {message[:500]}" for message in browser.log_problems()]
    return failure_report.printed(failures + log)
