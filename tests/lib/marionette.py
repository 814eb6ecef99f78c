"""A client of Firefox's own remote protocol, Marionette, with the methods of
selenium's WebDriver that the page's tests use, so that web_engines drives
Firefox as it drives Chromium and WebKit through selenium. Selenium reaches
Firefox only through geckodriver, which Debian does not package (npm's
would download a binary when installed); Marionette is in firefox-esr
itself, and this is all of the protocol the tests need."""

import contextlib
import json
import socket
import time

import web_browser

# W3C WebDriver's key for a web element, which Marionette uses too.
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
STARTUP_TIMEOUT = 60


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
