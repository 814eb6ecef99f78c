#!/usr/bin/env python3
"""The web page on a phone, in headless Chromium with touch: at 360 x 640,
at 320 x 568, at 360 x 340 as an on-screen keyboard leaves the page, and
at 200 % zoom (640 x 450 CSS pixels in a window of 1280 x 900), the field, its buttons and the newest line of the dialogue are in view at
every step of a run, uncovered, with no scrolling; when the page changes
size in the middle of a run its newest line stays in view; at the pause
the page says, in view, that a tap continues, and a tap does; every tap
target is at least 48 CSS pixels tall, with room between them. In the
light look and the dark one, the focus ring of every element that takes
focus, and the border of the field and buttons, are at least 3:1 against
the page around them. With the keyboard alone, Tab at the pause moves the
focus and does not end it; the "Fin de la entrada" button, tapped twice,
ends the input as Ctrl+D does, and the pause that follows holds; Ctrl+D
ends the input from the field and from either button."""

import argparse
import pathlib
import sys
import time

import dialogue_facts
import failure_report
import web_browser
from web_browser import By, Keys

RUN = list(dialogue_facts.EXAMPLE_NUMBERS)
SCREENS = [(360, 640, "360 x 640"), (320, 568, "320 x 568"), (360, 340, "360 x 640 with a keyboard open"),
           (640, 450, "200 % zoom")]
CONTROLS = ["line", "send", "end-input"]
TAP_TARGET = 48
TAP_ROOM = 8

# Of each element named, whether it is in the window, not covered by
# another, and (for the newest line, the last character the dialogue
# shows) inside what scrolls; the names of those that are not.
OUT_OF_VIEW_SCRIPT = """
function inside(rect, box) {
    return rect.height > 0 && rect.top >= box.top - 0.5 && rect.bottom <= box.bottom + 0.5 &&
        rect.left >= box.left - 0.5 && rect.right <= box.right + 0.5;
}
var screen = {top: 0, left: 0, bottom: window.innerHeight, right: window.innerWidth};
var out = [];
arguments[0].forEach(function (id) {
    var element = document.getElementById(id);
    var rect = element.getBoundingClientRect();
    var hit = document.elementFromPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    if (!inside(rect, screen) || !(hit === element || element.contains(hit))) {
        out.push('#' + id + ' ' + JSON.stringify(rect));
    }
});
var walker = document.createTreeWalker(document.getElementById('dialogue'), NodeFilter.SHOW_TEXT);
var last = null;
for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.data.trim()) { last = node; }
}
if (last) {
    var end = last.data.trimEnd().length;
    var range = document.createRange();
    range.setStart(last, end - 1);
    range.setEnd(last, end);
    var line = range.getBoundingClientRect();
    var scrolled = document.getElementById('conversation').getBoundingClientRect();
    if (!inside(line, screen) || !inside(line, scrolled)) {
        out.push('the newest line ' + JSON.stringify(line));
    }
}
return out;
"""

# Phones from the smallest to the largest common, upright and turned, at
# 100 % and 200 % text (a root font of 32 pixels, as a phone's largest
# text setting gives it): the newest result and the prompt after it, and
# the field, in view.
PHONES = [(320, 568), (360, 640), (375, 667), (390, 844), (412, 915), (430, 932)]
PHONE_SCREENS = [(w, h) for w, h in PHONES] + [(h, w) for w, h in PHONES]
TEXT_SIZES = [16, 32]
RESULT_AND_PROMPT = list(dialogue_facts.EXAMPLE_NUMBERS[:2])

# The rectangles of the last line of the dialogue that holds each text
# given, or null, and of what scrolls.
LINES_SCRIPT = """
var found = {};
var walker = document.createTreeWalker(document.getElementById('dialogue'), NodeFilter.SHOW_TEXT);
for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    arguments[0].forEach(function (text) {
        var at = node.data.lastIndexOf(text);
        if (at >= 0) {
            var range = document.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + text.length);
            found[text] = range.getBoundingClientRect().toJSON();
        }
    });
}
return {found: found, scrolled: document.getElementById('conversation').getBoundingClientRect().toJSON(),
        window: [window.innerWidth, window.innerHeight]};
"""


def type_result_and_prompt(browser):
    """Types the first calculation's numbers, and waits until the page shows
    its result and reads again: an engine on a busy machine may answer a
    typed key after the driver has (WebKit)."""
    for line in RESULT_AND_PROMPT:
        browser.type_line(line)
    web_browser.wait_for(lambda: dialogue_facts.EXAMPLE_RESULTS[0] in browser.output()
                         and browser.state() == "reading", timeout=30)


def result_and_prompt_in_view(driver, what: str) -> list[str]:
    """Once the first calculation is done: its result and the prompt after
    it in view inside what scrolls, and the field, uncovered."""
    texts = [dialogue_facts.EXAMPLE_RESULTS[0], dialogue_facts.PROMPTS[0]]
    failures = [f"{what}: {out}" for out in out_of_view(driver, ["line"])]
    where = driver.execute_script(LINES_SCRIPT, texts)
    box = where["scrolled"]
    for text in texts:
        line = where["found"].get(text)
        top, bottom = max(box["top"], 0) - 0.5, min(box["bottom"], where["window"][1]) + 0.5
        if not line or line["top"] < top or line["bottom"] > bottom:
            failures.append(f"{what}: {text!r} out of view at {line}, what scrolls at {box}")
    return failures


def phone_sizes(page: pathlib.Path) -> list[str]:
    failures = []
    for font in TEXT_SIZES:
        with web_browser.session(360, 640, font_size=font) as browser:
            driver = browser.driver
            for width, height in PHONE_SCREENS:
                set_screen(driver, width, height)
                browser.open((page / "index.html").resolve().as_uri())
                type_result_and_prompt(browser)
                failures += result_and_prompt_in_view(driver, f"{width} x {height}, {font} px text")
    return failures


# The focus ring of the focused element and the colour of what is around
# it: the background of the nearest ancestor that has one.
RING_SCRIPT = """
var element = document.activeElement;
var style = getComputedStyle(element);
var around = element.parentElement;
while (around && getComputedStyle(around).backgroundColor.match(/rgba\\(.*, 0\\)$|transparent/)) {
    around = around.parentElement;
}
return {id: element.id, visible: element.matches(':focus-visible'), color: style.outlineColor,
        style: style.outlineStyle, width: parseFloat(style.outlineWidth),
        border: style.borderTopColor,
        around: getComputedStyle(around || document.documentElement).backgroundColor};
"""


def luminance(css: str) -> float:
    channels = [float(c) / 255 for c in css[css.index("(") + 1 : css.index(")")].split(",")[:3]]
    linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(one: str, other: str) -> float:
    lighter, darker = sorted([luminance(one), luminance(other)], reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def set_screen(driver, width: int, height: int):
    driver.execute_cdp_cmd(
        "Emulation.setDeviceMetricsOverride",
        {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": width < 600},
    )


def out_of_view(driver, ids: list[str]) -> list[str]:
    """What is out of view, once the page has had a moment to lay out."""
    web_browser.wait_for(lambda: not driver.execute_script(OUT_OF_VIEW_SCRIPT, ids), timeout=2)
    return driver.execute_script(OUT_OF_VIEW_SCRIPT, ids)


def tap(driver, element_id: str):
    """A finger's tap at the middle of the element."""
    x, y = driver.execute_script(
        "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [(r.left + r.right) / 2, (r.top + r.bottom) / 2];",
        element_id,
    )
    for kind, points in [("touchStart", [{"x": x, "y": y}]), ("touchEnd", [])]:
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
        time.sleep(0.05)


def tap_targets(driver, what: str) -> list[str]:
    """Every visible control at least TAP_TARGET tall, and TAP_ROOM apart."""
    boxes = driver.execute_script(
        "return Array.from(document.querySelectorAll('input, button'))"
        ".filter(function (e) { return e.getClientRects().length > 0; })"
        ".map(function (e) { var r = e.getBoundingClientRect();"
        " return [e.id, r.left, r.top, r.right, r.bottom]; });"
    )
    failures = []
    for number, (name, left, top, right, bottom) in enumerate(boxes):
        if bottom - top < TAP_TARGET - 0.5:
            failures.append(f"{what}: #{name} is {bottom - top:.1f} pixels tall")
        for other, o_left, o_top, o_right, o_bottom in boxes[number + 1 :]:
            apart = max(o_left - right, left - o_right, o_top - bottom, top - o_bottom)
            if apart < TAP_ROOM - 0.5:
                failures.append(f"{what}: #{name} and #{other} are {apart:.1f} pixels apart")
    return failures


def phone_run(browser, width: int, height: int, what: str) -> list[str]:
    """A run with lines sent as the field's Enter sends them, which scrolls
    nothing; what is out of view at each step, and the pause's tap."""
    failures = []
    driver = browser.driver
    set_screen(driver, width, height)
    browser.open(driver.current_url)
    for step in range(len(RUN)):
        for problem in out_of_view(driver, CONTROLS):
            failures.append(f"{what}, after {step} lines: out of view: {problem}")
        failures += tap_targets(driver, f"{what}, after {step} lines")
        browser.send_by_script([RUN[step]], None)
        browser.wait_until_settled()
    # At the pause there is nothing to type: the field and its buttons
    # give their place to the line that says how to continue.
    for problem in out_of_view(driver, []):
        failures.append(f"{what}, at the pause: out of view: {problem}")
    failures += tap_targets(driver, f"{what}, at the pause")
    hint = driver.find_element(By.ID, "pause-hint").text
    if browser.state() != "pause" or "Toque" not in hint:
        failures.append(f"{what}: at the pause the page says {hint!r}")
    for problem in out_of_view(driver, ["pause-hint"]):
        failures.append(f"{what}, at the pause: out of view: {problem}")
    tap(driver, "dialogue")
    if not web_browser.wait_for(lambda: browser.state() == "ended"):
        failures.append(f"{what}: a tap did not end the pause")
    for problem in out_of_view(driver, ["again"]):
        failures.append(f"{what}, at the end: out of view: {problem}")
    failures += tap_targets(driver, f"{what}, at the end")
    return failures


def resized(browser) -> list[str]:
    """Half a run, then the keyboard opens, closes and the phone turns."""
    failures = []
    driver = browser.driver
    set_screen(driver, 360, 640)
    browser.open(driver.current_url)
    browser.send_by_script(RUN[:5], None)
    browser.wait_until_settled()
    for width, height, what in [(360, 340, "the keyboard opened"), (360, 640, "the keyboard closed"),
                                (640, 360, "the phone turned")]:
        set_screen(driver, width, height)
        for problem in out_of_view(driver, CONTROLS):
            failures.append(f"once {what}: out of view: {problem}")
    return failures


def focus_rings(browser, scheme: str) -> list[str]:
    """Each element that takes focus, reached with the keyboard: its ring,
    and the field's and buttons' borders, against the page."""
    failures = []
    driver = browser.driver
    driver.execute_cdp_cmd(
        "Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": scheme}]}
    )
    set_screen(driver, 360, 640)
    browser.open(driver.current_url)
    rings = []

    def keys(*sequence):
        driver.switch_to.active_element.send_keys(*sequence)
        rings.append(driver.execute_script(RING_SCRIPT))

    keys(Keys.SHIFT, Keys.TAB, Keys.NULL)  # the dialogue, before the field
    keys(Keys.TAB)
    keys(Keys.TAB)
    keys(Keys.TAB)
    browser.send_by_script(RUN, None)
    browser.wait_until_settled()
    rings.append(driver.execute_script(RING_SCRIPT))  # the pause gives the dialogue the focus
    driver.switch_to.active_element.send_keys("x")  # and its key to Empezar de nuevo
    web_browser.wait_for(lambda: browser.state() == "ended")
    rings.append(driver.execute_script(RING_SCRIPT))
    page, text = driver.execute_script(
        "var style = getComputedStyle(document.documentElement); return [style.backgroundColor, style.color];"
    )
    if (luminance(page) < luminance(text)) != (scheme == "dark"):
        failures.append(f"{scheme}: the page is {text} on {page}")
    reached = [ring["id"] for ring in rings]
    if reached != ["dialogue", "line", "send", "end-input", "dialogue", "again"]:
        failures.append(f"{scheme}: the keyboard reached {reached}")
    for ring in rings:
        name = f"{scheme}: #{ring['id']}"
        if not ring["visible"] or ring["style"] == "none" or ring["width"] < 2:
            failures.append(f"{name}: no focus ring ({ring})")
        elif contrast(ring["color"], ring["around"]) < 3:
            failures.append(f"{name}: its ring {ring['color']} on {ring['around']} is "
                            f"{contrast(ring['color'], ring['around']):.2f}:1")
        if ring["id"] != "dialogue" and contrast(ring["border"], ring["around"]) < 3:
            failures.append(f"{name}: its border {ring['border']} on {ring['around']} is "
                            f"{contrast(ring['border'], ring['around']):.2f}:1")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
    return failures


def keyboard_at_pause(browser) -> list[str]:
    failures = []
    driver = browser.driver
    browser.open(driver.current_url)
    browser.send_by_script(RUN, None)
    browser.wait_until_settled()
    chain = web_browser.webdriver.ActionChains
    for what, keys in [("Tab", chain(driver).send_keys(Keys.TAB)),
                       ("Shift+Tab", chain(driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT))]:
        driver.execute_script("document.getElementById('dialogue').focus()")
        keys.perform()
        time.sleep(0.3)
        if browser.state() != "pause":
            failures.append(f"{what} at the pause ended it")
        # At the pause the dialogue alone takes focus: Shift+Tab may come
        # back round to it.
        elif what == "Tab" and driver.switch_to.active_element.get_attribute("id") == "dialogue":
            failures.append(f"{what} at the pause did not move the focus")
    return failures


def held_at_pause(browser) -> str:
    """The state once the page has settled and had time to leave a pause
    it should hold."""
    settled = browser.wait_until_settled()
    time.sleep(0.3)
    return settled if settled != "pause" else browser.state()


def end_button(browser) -> list[str]:
    """A number typed, then the "Fin de la entrada" button tapped twice: the
    program runs to its pause, which holds; and Ctrl+D, with the focus on
    the field or either button, ends the input as well."""
    failures = []
    driver = browser.driver
    browser.open(driver.current_url)
    driver.execute_script("document.getElementById('line').value = '5'")
    tap(driver, "end-input")
    tap(driver, "end-input")
    state = held_at_pause(browser)
    if browser.echo() != "5" or browser.field().is_enabled() or state != "pause" or \
            browser.output().count("Resultado ") != 4:
        failures.append(f"Fin de la entrada: echo {browser.echo()!r}, state {state!r}, shown {browser.output()!r}")
    for focused in CONTROLS:
        browser.open(driver.current_url)
        driver.execute_script(
            "document.getElementById('line').value = '5'; document.getElementById(arguments[0]).focus()", focused)
        web_browser.webdriver.ActionChains(driver).key_down(Keys.CONTROL).send_keys("d").key_up(Keys.CONTROL).perform()
        state = held_at_pause(browser)
        if browser.echo() != "5" or state != "pause":
            failures.append(f"Ctrl+D on #{focused}: echo {browser.echo()!r}, state {state!r}")
    return failures


def phone_checks(browser, page: pathlib.Path) -> list[str]:
    failures = []
    driver = browser.driver
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    browser.open((page / "index.html").resolve().as_uri())
    for width, height, what in SCREENS:
        failures += phone_run(browser, width, height, what)
    failures += resized(browser)
    for scheme in ["light", "dark"]:
        failures += focus_rings(browser, scheme)
    failures += keyboard_at_pause(browser)
    failures += end_button(browser)
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("page", type=pathlib.Path, help="the page's folder")
    page = parser.parse_args().page
    with web_browser.session(360, 640) as browser:
        failures = phone_checks(browser, page)
        log = web_browser.report([], browser)
    return failure_report.printed(failures + phone_sizes(page)) or log


if __name__ == "__main__":
    sys.exit(main())
