#!/usr/bin/env python3
"""The web page tapped as people tap a phone, in headless Chromium with
touch, every tap a finger's (Input.dispatchTouchEvent, down and then up 30
to 120 ms later):

- at the pause, one tap anywhere on the page (a grid of points over the
  whole window, 360 x 640, 412 x 915 and 640 x 360) ends it and leaves the
  four results on screen: nothing starts again;
- a tap anywhere on or beside the field and "Enviar" never ends the input,
  nor does one tap of "Fin de la entrada"; a second one does, and so does
  the keyboard's way to it;
- a tap of "Enviar" sends the line and leaves the focus on the field (no
  blur, which drops a phone's keyboard);
- no scrolling box of the page lets a pull run on to the page's own
  gestures (a reload, going back).

What a phone shows is web_phone_text.py's, in the same kind of session
(phone_checks() below)."""

import argparse
import pathlib
import sys
import time

import dialogue_facts
import failure_report
import web_browser
import web_layout
import web_phone
from web_browser import By, Keys

RUN = list(dialogue_facts.EXAMPLE_NUMBERS)
# How long a finger stays down, in turn.
HOLDS = [0.03, 0.06, 0.12]
PAUSE_SCREENS = [(360, 640), (412, 915), (640, 360)]
GRID = 60
# A run with the widest lines: the separator, the widest results.
WIDE_RUN = ["2147483647", "1", "-2147483648", "1", "-3.4e38", "1e-30", "1e-30", "1e30"]

def set_screen(driver, width: int, height: int):
    driver.execute_cdp_cmd(
        "Emulation.setDeviceMetricsOverride",
        {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": True},
    )


def tap_at(driver, x: float, y: float, hold: float = 0.06):
    """A finger down at (x, y) and up again hold seconds later."""
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
    time.sleep(hold)
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def box(driver, element_id: str) -> dict:
    return driver.execute_script(
        "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};",
        element_id,
    )


def tap(driver, element_id: str, hold: float = 0.06):
    b = box(driver, element_id)
    tap_at(driver, (b["left"] + b["right"]) / 2, (b["top"] + b["bottom"]) / 2, hold)


def to_pause(browser, lines: list[str]) -> bool:
    browser.send_by_script(lines, None)
    return browser.wait_until_settled() == "pause"


def start_again(browser):
    """A fresh run, as a screen reader's activation of the button gives."""
    browser.driver.execute_script("document.getElementById('again').click()")
    browser.wait_until_settled()


def taps_at_pause(browser, page: str) -> list[str]:
    failures = []
    driver = browser.driver
    taps = 0
    for width, height in PAUSE_SCREENS:
        set_screen(driver, width, height)
        browser.open(page)
        expected = None
        for y in range(GRID // 2, height, GRID):
            for x in range(GRID // 2, width, GRID):
                if not to_pause(browser, RUN):
                    failures.append(f"{width} x {height}: no pause")
                    return failures
                expected = expected or browser.output()
                tap_at(driver, x, y, HOLDS[taps % len(HOLDS)])
                taps += 1
                ended = web_browser.wait_for(lambda: browser.state() == "ended", timeout=5)
                time.sleep(0.15)  # room for a click that starts again
                if not ended or browser.state() != "ended" or browser.output() != expected + "\n":
                    failures.append(f"{width} x {height}: a tap at ({x}, {y}) at the pause left the state "
                                    f"{browser.state()!r} and the dialogue ending {browser.output()[-60:]!r}")
                start_again(browser)
    print(f"{taps} taps at the pause")
    return failures


def near_field(browser, page: str) -> list[str]:
    """Taps on and around the field and Enviar, each then a tap on the
    heading; then Fin de la entrada once, twice, and from the keyboard."""
    failures = []
    driver = browser.driver
    for width, height in [(360, 640), (640, 360)]:
        set_screen(driver, width, height)
        browser.open(page)
        boxes = [box(driver, "line"), box(driver, "send")]
        reach = 24
        left = min(b["left"] for b in boxes) - reach
        right = max(b["right"] for b in boxes) + reach
        top = min(b["top"] for b in boxes) - reach
        bottom = max(b["bottom"] for b in boxes) + reach
        for y in range(int(top), int(bottom) + 1, 16):
            for x in range(max(int(left), 1), min(int(right), width - 1) + 1, 24):
                tap_at(driver, x, y, 0.03)
                tap(driver, "conversation", 0.03)
                if not browser.field().is_enabled():
                    failures.append(f"{width} x {height}: a tap at ({x}, {y}), by the field, ended the input")
                    browser.open(page)
        browser.open(page)
        browser.field().send_keys("5")
        tap(driver, "end-input")
        time.sleep(0.3)
        if not browser.field().is_enabled() or browser.echo():
            failures.append(f"{width} x {height}: one tap of Fin de la entrada ended the input")
        tap(driver, "end-input", 0.12)
        settled = web_phone.held_at_pause(browser)
        if browser.echo() != "5" or browser.field().is_enabled() or settled != "pause" or \
                browser.output().count("Resultado ") != 4:
            failures.append(f"{width} x {height}: Fin de la entrada tapped twice: echo {browser.echo()!r}, "
                            f"state {settled!r}")
    browser.open(page)
    browser.field().send_keys("7")
    for keys in [Keys.TAB + Keys.TAB, Keys.ENTER, Keys.ENTER]:
        driver.switch_to.active_element.send_keys(keys)
    settled = web_phone.held_at_pause(browser)
    if browser.echo() != "7" or browser.field().is_enabled() or settled != "pause":
        failures.append(f"Fin de la entrada from the keyboard: echo {browser.echo()!r}, state {settled!r}")
    return failures


def send_keeps_focus(browser, page: str) -> list[str]:
    driver = browser.driver
    set_screen(driver, 360, 640)
    browser.open(page)
    driver.execute_script(
        "window.blurs = 0; document.getElementById('line').addEventListener('blur', function () { blurs++; });"
    )
    for number in RUN[:3]:
        browser.field().send_keys(number)
        tap(driver, "send")
        browser.wait_until_settled()
    blurs, focused = driver.execute_script("return [blurs, document.activeElement.id]")
    if blurs or focused != "line" or browser.echo() != "".join(n + "\n" for n in RUN[:3]):
        failures = [f"taps on Enviar: the field lost the focus {blurs} times, the focus is on #{focused}, "
                    f"echo {browser.echo()!r}"]
        return failures
    return []


def overscroll(browser, page: str) -> list[str]:
    """The page's root and every box that scrolls, with the widest run."""
    driver = browser.driver
    set_screen(driver, 360, 640)
    browser.open(page)
    to_pause(browser, WIDE_RUN)
    loose = driver.execute_script("""
        var found = [];
        [document.documentElement, document.body].concat(Array.from(document.querySelectorAll('body *')))
            .forEach(function (e) {
                var style = getComputedStyle(e);
                var scrolls = e === document.documentElement || e === document.body ||
                    /auto|scroll/.test(style.overflowX + style.overflowY);
                if (scrolls && (style.overscrollBehaviorX === 'auto' || style.overscrollBehaviorY === 'auto')) {
                    found.push((e.id || e.tagName) + ': ' + style.overscrollBehaviorX + ' ' + style.overscrollBehaviorY);
                }
            });
        return found;""")
    return [f"a pull runs on from {what}" for what in loose]


def phone_checks(description: str, checks, alone=(), groups=None) -> int:
    """Each of CHECKS given the page and one Chromium session with touch,
    360 x 640 at first; then each of ALONE given the page, to start
    sessions of its own. Prints what failed, and what each took. With
    GROUPS (names of lists of checks), the command line names the one that
    runs instead, in a test of its own, as the checks mostly wait on the
    page."""
    parser = argparse.ArgumentParser(description=description.splitlines()[0])
    if groups:
        parser.add_argument("group", choices=sorted(groups))
    parser.add_argument("page", type=pathlib.Path, help="the page's folder")
    arguments = parser.parse_args()
    page = (arguments.page / "index.html").resolve().as_uri()
    if groups:
        checks = groups[arguments.group]
    failures = []
    with web_browser.session(360, 640) as browser:
        driver = browser.driver
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        for check in checks:
            started = time.monotonic()
            found = check(browser, page)
            print(f"{check.__name__}: {len(found)} failures, {time.monotonic() - started:.1f} s")
            failures += found
        log = browser.log_problems()
    for check in alone:
        failures += check(page)
    failures += [f"browser log: {message[:500]}" for message in log]
    return failure_report.printed(failures)


def main() -> int:
    return phone_checks(__doc__, [], groups={"pause": [taps_at_pause],
                                             "field": [near_field, send_keeps_focus, overscroll]})


if __name__ == "__main__":
    sys.exit(main())
