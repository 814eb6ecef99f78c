#!/usr/bin/env python3
"""The web page in one browser engine (chromium, firefox or webkit;
tests/lib/web_engines.py starts each): what a person does with it works the
same in all three.

The sessions below, typed key by key from file://, show the program's
output byte for byte, with their echo; the first one's pause holds until
a key and "Empezar de nuevo" then starts afresh (web_page.py's
checks). The keyboard alone runs the whole dialogue (web_layout.py's).
Over HTTP on 127.0.0.1, at the root of a site, the service worker takes
the page and leaves the site's other pages alone: fetched and visited they
are whole, redirected and with their headers, as their server sends them
(web_app.OTHER_PATHS); with the server stalled (before its headers or in
the body) a reload shows the first prompt from the cache within 30 s, and
with it stopped a reload runs the whole dialogue. The page loads the icon
an iPhone's home screen takes (180 pixels), names the title it takes,
and asks to be opened from there standalone (apple-mobile-web-app-capable),
the manifest's short name. In a frame as wide as a
phone (360 and 320 CSS pixels), with the widest dialogue, the page does
not scroll sideways and nothing of it reaches past the frame's edge; in
WebKit, at every phone's size upright and turned, with 100 % and 200 %
text, the first result and the prompt after it are in view. The
engine logs nothing for the page but what web_engines.ALLOWED_LOG allows it.
Installability, touch and Lighthouse are Chromium's alone, in its own tests.
"""

import argparse
import json
import pathlib
import shutil
import sys
import tempfile
import time

import failure_report
import transcript
import web_app
import web_engines
import web_layout
import web_page
import web_phone
import urllib3.exceptions
from selenium.common.exceptions import WebDriverException
from web_browser import By

# How a WebKit session that crashed on a busy machine ends: its page
# process gone (the driver ends the session or answers with an error), or
# WebKitWebDriver itself gone (its connection closed, then refused).
DRIVER_GONE = (urllib3.exceptions.HTTPError, ConnectionError)


class PageReloaded(Exception):
    """Checks failed on a page that loaded again by itself, as WebKit's
    does when its page process restarts."""


WEBKIT_CRASHES = (WebDriverException, PageReloaded, *DRIVER_GONE)


def open_marked(browser, uri: str):
    """Opens uri, and marks the page, which a page loaded again lacks."""
    browser.open(uri)
    browser.driver.execute_script("window.calculadoraOpened = true")


def failed_on_reloaded_page(browser, failures: list[str]) -> list[str]:
    """The failures, or PageReloaded where the page lost the mark of
    open_marked(): what failed then is the engine's restart."""
    if failures and browser.script_or_none("return window.calculadoraOpened === true") is not True:
        raise PageReloaded(failures)
    return failures

# One session of each kind: the example one number a line and all on one
# line, a letter where a real number is read, 1e38 x 10, 0/0, and the input
# ended early.
SESSIONS = [
    "example_one_per_line",
    "example_on_one_line",
    "letter_in_quotient",
    "divide_by_zero_and_product_overflow",
    "zero_by_zero",
    "input_ends_early",
]
EXAMPLE = "example_one_per_line"
PHONE_WIDTHS = [(360, 640), (320, 568)]

def sessions(browser, uri: str, transcripts: pathlib.Path) -> list[str]:
    failures = []
    open_marked(browser, uri)
    web_page.check_fresh_run(browser, failures, "file://")
    for number, name in enumerate(SESSIONS):
        if number:
            web_page.start_again(browser, failures)
        failures += web_page.run_case(browser, transcripts / f"{name}.in", check_prompts=name == EXAMPLE)
        failed_on_reloaded_page(browser, failures)
    return failures


def keyboard(browser, uri: str) -> list[str]:
    open_marked(browser, uri)
    failures = [f"keyboard: {failure}" for failure in web_layout.keyboard_run(browser)]
    return failed_on_reloaded_page(browser, failures)


def phone_width(browser, server_url: str, folder: pathlib.Path) -> list[str]:
    """The widest dialogue in a frame as wide as a phone."""
    failures = []
    driver = browser.driver
    for width, height in PHONE_WIDTHS:
        with web_engines.in_frame(browser, server_url, folder, width, height):
            browser.wait_until_settled()
            for line in web_layout.RUN:
                browser.type_line(line)
            browser.wait_until_settled()
            window = web_layout.page_width(driver)[1]
            if window != width:
                failures.append(f"{width} pixels wide: the frame shows the page {window} pixels wide")
            failures += web_layout.sideways(driver, width, f"{width} pixels wide")
    # What the engine logs of a page in a frame is not the page's alone
    # (Firefox: the frame's layout forced before its parent has loaded).
    browser.log_problems()
    return failures


def phone_sizes(browser, server_url: str, folder: pathlib.Path, checked: set, failures: list[str]):
    """Every phone's size of web_phone.PHONE_SCREENS not yet in CHECKED, in
    a frame, at 100 % and 200 % text (a root font of 32 pixels): the first
    result and the prompt after it in view (WebKit's; web_phone.py checks
    Chromium). Each size is added to CHECKED once done, and what is wrong
    with it to FAILURES."""
    for font in web_phone.TEXT_SIZES:
        for width, height in web_phone.PHONE_SCREENS:
            if (font, width, height) in checked:
                continue
            with web_engines.in_frame(browser, server_url, folder, width, height):
                browser.wait_until_settled()
                browser.driver.execute_script("document.documentElement.style.fontSize = arguments[0] + 'px'", font)
                web_phone.type_result_and_prompt(browser)
                failures += web_phone.result_and_prompt_in_view(browser.driver, f"{width} x {height}, {font} px text")
            checked.add((font, width, height))
    browser.log_problems()


def phone_sizes_alone(server_url: str, folder: pathlib.Path) -> list[str]:
    """phone_sizes() in a WebKit session of its own. Across its four dozen
    loads WebKit's page process now and then crashes on a busy machine and
    the driver ends the session or answers with an error (WEBKIT_CRASHES):
    the sizes not yet checked are then tried in a new one, and a second
    crash at the same size fails."""
    checked = set()
    failures = []
    crashed_at = None
    while True:
        with web_engines.session("webkit") as browser:
            try:
                phone_sizes(browser, server_url, folder, checked, failures)
                return failures
            except WEBKIT_CRASHES as crash:
                print(f"WebKit ended the session at the phone sizes, {len(checked)} checked: {crash!r}"[:500])
                if len(checked) == crashed_at:
                    return failures + [f"WebKit ended the session twice at the same phone size: {crash!r}"[:500]]
                crashed_at = len(checked)


# The icon and the name an iPhone's "Add to Home Screen" takes: the image
# as the page loads it, under its policy, and the title.
HOME_SCREEN_SCRIPT = """
var done = arguments[arguments.length - 1];
var link = document.querySelector('link[rel="apple-touch-icon"]');
var title = document.querySelector('meta[name="apple-mobile-web-app-title"]');
var standalone = document.querySelector('meta[name="apple-mobile-web-app-capable"][content="yes"]');
if (!standalone) { done(['no apple-mobile-web-app-capable', title && title.content]); return; }
if (!link) { done(['no apple-touch-icon', title && title.content]); return; }
var image = new Image();
image.onload = function () { done([image.naturalWidth + 'x' + image.naturalHeight, title && title.content]); };
image.onerror = function () { done(['cannot load ' + link.href, title && title.content]); };
image.src = link.href;
"""


def home_screen(browser, folder: pathlib.Path) -> list[str]:
    icon, title = browser.driver.execute_async_script(HOME_SCREEN_SCRIPT)
    name = json.loads((folder / "manifest.webmanifest").read_text())["short_name"]
    if icon != "180x180" or title != name:
        return [f"for the home screen: the apple-touch-icon is {icon!r}, the title {title!r}, expected {name!r}"]
    return []


def stalled(browser, port: int) -> list[str]:
    """A reload while the server stalls (web_app.STALLS) shows the first
    prompt from the cache within web_app.STALLED_LIMIT."""
    failures = []
    for how, head in web_app.STALLS:
        stall = web_app.StalledServer(port, head)
        started = time.monotonic()
        # A page that never loads holds up every command of the driver
        # until its page load timeout.
        browser.driver.set_page_load_timeout(web_app.STALLED_LIMIT)
        try:
            state = browser.reload()
        except web_app.web_browser.TimeoutException:
            state = "no page"
        finally:
            browser.driver.set_page_load_timeout(300)
            stall.close()
        took = time.monotonic() - started
        print(f"{how}, a reload: {state} after {took:.1f} s")
        if state != "reading" or took > web_app.STALLED_LIMIT or browser.output() != web_page.FIRST_PROMPT:
            failures.append(f"{how}, a reload shows {state!r} after {took:.1f} s: {browser.output()[:200]!r}")
    return failures


def served(browser, server, folder: pathlib.Path, example: pathlib.Path) -> list[str]:
    """The page served from folder: its icon for the home screen; the
    worker takes it and leaves the site's other pages alone; with the
    server stalled a reload starts from the cache, and with it stopped a
    reload runs the page."""
    failures = []
    browser.open(server.url)
    web_page.check_fresh_run(browser, failures, "http://127.0.0.1")
    failures += home_screen(browser, folder)
    if not web_app.wait_for_worker(browser.driver):
        return failures + ["over HTTP no service worker took the page"]
    failures += web_app.other_paths(browser, server.url)
    # Reloaded: WebKit gives the page opened after a sandboxed one no
    # worker, and the reload its worker.
    browser.open(server.url)
    browser.reload()
    if not web_app.wait_for_worker(browser.driver):
        return failures + ["back at the page, no service worker took it"]
    server.close()
    failures += stalled(browser, server.httpd.server_address[1])
    try:
        browser.reload()
    except Exception as error:  # the browser's error page has no state
        return failures + [f"with the server stopped, a reload fails: {str(error)[:300]}"]
    expected = transcript.expected_output(example, "linux").decode()
    shown = web_app.whole_dialogue(browser, example)
    if shown != expected:
        failures.append(f"with the server stopped, a reload shows {shown[-200:]!r}")
    return failures


def one_session(engine: str, uri: str, folder: pathlib.Path, transcripts: pathlib.Path):
    """The checks of one browser session, with a server of their own (the
    last stops it): the failures and the browser's log."""
    failures = []
    log = []
    server = web_engines.web_browser.Server(folder, answers=web_app.OTHER_PATHS)
    try:
        with web_engines.session(engine) as browser:
            failures += timed("the sessions", sessions, browser, uri, transcripts)
            failures += timed("the keyboard", keyboard, browser, uri)
            log += browser.log_problems()
            failures += timed("phone widths", phone_width, browser, server.url, folder)
            failures += timed("served", served, browser, server, folder, transcripts / f"{EXAMPLE}.in")
            log += browser.log_problems()
    finally:
        server.close()
    return failures, log


def timed(what: str, check, *arguments):
    """check(*arguments), and how long it took, said as soon as it is done:
    where the test runs out of time, its output shows how far it came."""
    started = time.monotonic()
    try:
        return check(*arguments)
    finally:
        print(f"{what}: {time.monotonic() - started:.1f} s", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("engine", choices=web_engines.ENGINES)
    parser.add_argument("page", type=pathlib.Path, help="the page's folder")
    parser.add_argument("transcripts", type=pathlib.Path)
    args = parser.parse_args()
    uri = (args.page / "index.html").resolve().as_uri()
    failures = []
    log = []
    with tempfile.TemporaryDirectory(prefix="calculadora-engine-") as copy:
        folder = pathlib.Path(copy) / "page"
        shutil.copytree(args.page, folder)
        if args.engine == "webkit":
            with web_engines.web_browser.Server(folder, answers=web_app.OTHER_PATHS) as server:
                failures += timed("phone sizes", phone_sizes_alone, server.url, folder)
        # WebKit's page process, or its driver, now and then crashes on a
        # busy machine, or the page loads again by itself (WEBKIT_CRASHES):
        # the checks are then run once more in a new session, and a second
        # crash fails.
        for attempt in (1, 2):
            try:
                found, found_log = one_session(args.engine, uri, folder, args.transcripts)
                break
            except WEBKIT_CRASHES as crash:
                if args.engine != "webkit" or attempt == 2:
                    raise
                print(f"WebKit's session failed: {crash!r}"[:500])
        failures += found
        log += found_log
        if args.engine == "webkit":
            # Its driver keeps no log: the page opened without it, from disk
            # and over HTTP.
            log += web_engines.webkit_load_log(uri)
            with web_engines.web_browser.Server(folder) as server:
                log += web_engines.webkit_load_log(server.url)
    failures += [f"{args.engine}'s log: {message[:500]}" for message in web_engines.unexpected_log(args.engine, log)]
    return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
