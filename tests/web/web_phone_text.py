#!/usr/bin/env python3
"""The web page as a phone shows it, in headless Chromium with touch, as
web_touch.py starts it:

- at 320, 360 and 412 pixels each line the program writes is one line:
  the dialogue shows its 53 columns where they fit at 12 px or more, and
  otherwise scrolls sideways inside itself, never the page;
- with 200 % text (a 32-pixel default font) at 360 x 340, a keyboard open,
  and at 200 % zoom (a phone of 360 x 640, a window of 1280 x 900), the
  field, its buttons and the newest line are in view at every step, and
  at the pause the last result too;
- a comma in the field is answered beside it, not in the dialogue, once:
  when the typing stops (a key every 80 ms does not say it) or the line
  is sent; and the line sent is the one typed;
- for a screen reader, the field's description says how to type a number,
  and the pause gives one instruction;
- the page opens with its heading and its first prompt in view, not
  scrolled."""

import sys
import time

import dialogue_facts
import web_browser
import web_layout
import web_touch
from web_browser import By, Keys
from web_touch import RUN, WIDE_RUN, box, set_screen, start_again, tap, to_pause

LAST_RESULT = dialogue_facts.EXAMPLE_RESULTS[-1]
LEGIBLE = 12
COLUMNS = 53
MARGINS = 24

# Whether the text is in view, inside the window, the scrolled
# conversation and the dialogue: its full height, and its start (a line
# wider than the dialogue scrolls sideways).
IN_VIEW_SCRIPT = """
var text = arguments[0];
var walker = document.createTreeWalker(document.getElementById('dialogue'), NodeFilter.SHOW_TEXT);
var found = null, at = -1;
for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    var i = node.data.lastIndexOf(text);
    if (i >= 0) { found = node; at = i; }
}
if (!found) { return 'not in the dialogue'; }
var range = document.createRange();
range.setStart(found, at);
range.setEnd(found, at + text.length);
var r = range.getBoundingClientRect();
var boxes = [document.getElementById('conversation'), document.getElementById('dialogue')].map(
    function (e) { return e.getBoundingClientRect(); });
boxes.push({top: 0, left: 0, bottom: window.innerHeight, right: window.innerWidth});
for (var b of boxes) {
    if (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5 || r.left < b.left - 0.5 || r.left >= b.right) {
        return JSON.stringify(r);
    }
}
return '';
"""


# The rectangle of each line of what the program wrote (one per line
# break), as [text, number of line boxes it takes, top, bottom].
LINE_BOXES_SCRIPT = """
var lines = [];
document.querySelectorAll('#dialogue span.output').forEach(function (span) {
    span.childNodes.forEach(function (node) {
        var start = 0;
        node.data.split('\\n').forEach(function (text) {
            if (text.length > 0) {
                var range = document.createRange();
                range.setStart(node, start);
                range.setEnd(node, start + text.length);
                var tops = {};
                Array.from(range.getClientRects()).forEach(function (r) {
                    if (r.width > 0) { tops[Math.round(r.top)] = true; } });
                lines.push([text, Object.keys(tops).length]);
            }
            start += text.length + 1;
        });
    });
});
return lines;
"""

def line_widths(browser, page: str) -> list[str]:
    failures = []
    driver = browser.driver
    for width in [320, 360, 412]:
        set_screen(driver, width, 640)
        browser.open(page)
        if not to_pause(browser, WIDE_RUN):
            failures.append(f"{width} pixels: no pause")
            continue
        for text, boxes in driver.execute_script(LINE_BOXES_SCRIPT):
            if boxes != 1:
                failures.append(f"{width} pixels: {text!r} takes {boxes} lines")
        font, column, scrolled, shown = driver.execute_script("""
            var d = document.getElementById('dialogue');
            var probe = document.createElement('span');
            probe.textContent = 'x'.repeat(100);
            d.appendChild(probe);
            var column = probe.getBoundingClientRect().width / 100;
            d.removeChild(probe);
            return [parseFloat(getComputedStyle(d).fontSize), column, d.scrollWidth, d.clientWidth];""")
        failures += web_layout.sideways(driver, width, f"{width} pixels")
        if font < LEGIBLE - 0.01:
            failures.append(f"{width} pixels: the dialogue's font is {font} pixels")
        if COLUMNS * column * LEGIBLE / font + MARGINS <= width and scrolled > shown:
            failures.append(f"{width} pixels: the dialogue scrolls sideways ({scrolled} in {shown}) where "
                            f"{COLUMNS} columns fit at {LEGIBLE} pixels")
        start_again(browser)
    return failures


def in_view(driver, texts: list[str]) -> list[str]:
    web_browser.wait_for(lambda: not any(driver.execute_script(IN_VIEW_SCRIPT, t) for t in texts), timeout=2)
    return [f"{text!r} {where}" for text in texts if (where := driver.execute_script(IN_VIEW_SCRIPT, text))]


def large_text(page: str) -> list[str]:
    """200 % text at 360 x 340, and 200 % zoom: a phone of 360 x 640 at
    180 x 320 CSS pixels, a 1280 x 900 window at 640 x 450."""
    failures = []
    for font_size, width, height, mobile, what in [(32, 360, 340, True, "200 % text at 360 x 340"),
                                                   (16, 180, 320, True, "200 % zoom at 360 x 640"),
                                                   (16, 640, 450, False, "200 % zoom at 1280 x 900")]:
        with web_browser.session(width, height, font_size) as browser:
            driver = browser.driver
            driver.execute_cdp_cmd(
                "Emulation.setDeviceMetricsOverride",
                {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": mobile},
            )
            browser.open(page)
            for step, number in enumerate(RUN):
                hidden = in_view(driver, [dialogue_facts.PROMPT_START.rstrip()])
                for element_id in ["line", "send", "end-input"]:
                    b = box(driver, element_id)
                    if b["top"] < 0 or b["bottom"] > height or b["right"] > width:
                        hidden.append(f"#{element_id} {b}")
                failures += [f"{what}, after {step} lines: out of view: {h}" for h in hidden]
                browser.send_by_script([number], None)
                browser.wait_until_settled()
            failures += [f"{what}, at the pause: out of view: {h}"
                         for h in in_view(driver, [LAST_RESULT, dialogue_facts.PAUSE_PROMPT.strip()])]
            tap(driver, "dialogue")
            # The status comes a moment after the focus on Empezar de nuevo.
            web_browser.wait_for(lambda: browser.state() == "ended" and
                                 driver.find_element(web_browser.By.ID, "status").text)
            failures += [f"{what}, at the end: out of view: {h}"
                         for h in in_view(driver, [dialogue_facts.PAUSE_PROMPT.strip()])]
    return failures


# Every text the status takes from now on, each with the milliseconds
# since the field's last input before it: a busy machine may type the
# keys further apart than the page waits, and then the page rightly says
# the hint between them.
STATUS_CHANGES_SCRIPT = """
window.statusChanges = [];
var lastInput = -Infinity;
document.addEventListener('input', function () { lastInput = performance.now(); }, true);
var status = document.getElementById('status');
new MutationObserver(function () { statusChanges.push([status.textContent, performance.now() - lastInput]); })
    .observe(status, {childList: true, characterData: true, subtree: true});
"""
# What the page waits for after a key before it says the comma's hint is
# 800 ms; less than this is a hint said as the user still types.
TYPING_PAUSE_MS = 700


def comma(browser, page: str) -> list[str]:
    """2,5 typed a key every 80 ms: the hint beside the field comes once the
    typing stops (a screen reader drops what a live region says at the next
    key), once; or, sent at once, once it is sent."""
    failures = []
    driver = browser.driver
    set_screen(driver, 360, 640)
    for wait in [True, False]:
        browser.open(page)
        driver.execute_script(STATUS_CHANGES_SCRIPT)
        for key in "2,5":
            browser.field().send_keys(key)
            time.sleep(0.08)
        while_typing = [text for text, quiet in driver.execute_script("return statusChanges")
                        if quiet < TYPING_PAUSE_MS]
        if wait:
            if while_typing:
                failures.append(f"while 2,5 was typed the page said {while_typing}")
            status = driver.find_element(By.ID, "status")
            if not web_browser.wait_for(lambda: "punto" in status.text, 3) or not status.is_displayed():
                failures.append(f"with 2,5 in the field the page says {status.text!r}")
            field, hint = box(driver, "line"), box(driver, "status")
            if hint["bottom"] < field["top"] - 60 or hint["top"] > field["bottom"] + 60:
                failures.append(f"the comma's hint is at {hint}, the field at {field}")
            time.sleep(1)
        browser.field().send_keys(Keys.ENTER)
        browser.wait_until_settled()
        if browser.echo() != "2,5\n" or "punto" in browser.output():
            failures.append(f"2,5 sent: echo {browser.echo()!r}, dialogue {browser.output()!r}")
        hints = [text for text, _ in driver.execute_script("return statusChanges") if "punto" in text]
        if len(hints) != 1:
            failures.append(f"2,5 {'typed, then' if wait else 'and at once'} sent: the page said the hint "
                            f"{len(hints)} times")
    return failures


def accessible_texts(driver) -> list[str]:
    """The texts a screen reader can reach (each once, not again as the
    boxes of its lines)."""
    nodes = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
    return [node["name"]["value"] for node in nodes
            if not node.get("ignored") and node.get("role", {}).get("value") == "StaticText"
            and node.get("name", {}).get("value")]


def screen_reader(browser, page: str) -> list[str]:
    failures = []
    driver = browser.driver
    browser.open(page)
    node = driver.execute_cdp_cmd("Accessibility.getPartialAXTree",
                                  {"backendNodeId": driver.execute_cdp_cmd("DOM.describeNode", {
                                      "objectId": driver.execute_cdp_cmd("Runtime.evaluate", {
                                          "expression": "document.getElementById('line')"})["result"]["objectId"]
                                  })["node"]["backendNodeId"], "fetchRelatives": False})["nodes"][0]
    description = node.get("description", {}).get("value", "")
    if "punto" not in description or "Ctrl" in description or "terminal" in description:
        failures.append(f"the field's description is {description!r}")
    to_pause(browser, RUN)
    instructions = [name for name in accessible_texts(driver) if "continuar" in name]
    if len(instructions) != 1:
        failures.append(f"at the pause a screen reader reads {len(instructions)} instructions: {instructions}")
    return failures


def opening(browser, page: str) -> list[str]:
    failures = []
    driver = browser.driver
    for width, height in [(360, 640), (412, 915), (320, 568), (640, 360)]:
        set_screen(driver, width, height)
        browser.open(page)
        scrolled = driver.execute_script(
            "return [window.scrollY, document.getElementById('conversation').scrollTop]")
        heading = box(driver, "conversation")["top"] <= driver.find_element(By.TAG_NAME, "h1").rect["y"]
        if scrolled != [0, 0] or not heading or in_view(driver, [dialogue_facts.PROMPTS[0].rstrip()]):
            failures.append(f"{width} x {height}: the page opens scrolled {scrolled}")
    return failures


def main() -> int:
    return web_touch.phone_checks(__doc__, [opening, line_widths, comma, screen_reader], [large_text])


if __name__ == "__main__":
    sys.exit(main())
