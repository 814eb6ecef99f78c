#!/usr/bin/env python3
"""The web page for everyone, in headless Chromium: in Spanish, with a
policy that lets it load and send nothing; usable with the keyboard alone
(the field has the focus, Tab reaches the buttons, a key ends the pause and
Enter starts again); the field labelled and the dialogue a live region; a
phone keyboard with the point and the minus; and no sideways scrolling of
the page on a phone 360 pixels wide or at 200 % zoom, however long a
typed line is."""

import argparse
import pathlib
import sys

import dialogue_facts
import failure_report
import web_browser
from web_browser import By, Keys

LONG_LINE = "0" * 300 + "1"
# A run whose lines are as wide as the dialogue's get: the separator, the
# widest results, and a typed line far wider than any screen (a 1 after 300
# zeros).
RUN = ["2147483647", "1", "-2147483648", "1", LONG_LINE, "3", "1e-30", "1e30"]


def static_checks(driver) -> list[str]:
    failures = []
    html = driver.find_element(By.TAG_NAME, "html")
    if html.get_attribute("lang") != "es" or driver.title != "Calculadora":
        failures.append(f"lang {html.get_attribute('lang')!r}, title {driver.title!r}")
    policies = driver.find_elements(By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]')
    policy = policies[0].get_attribute("content") if policies else ""
    for needed in ["default-src 'none'", "base-uri 'none'", "form-action 'none'"]:
        if needed not in policy:
            failures.append(f"the Content-Security-Policy lacks {needed}: {policy[:300]!r}")
    if {"'unsafe-inline'", "'unsafe-eval'", "*", "http:", "https:"} & set(policy.replace(";", " ").split()):
        failures.append(f"the Content-Security-Policy allows inline or eval'd code: {policy[:300]!r}")
    field = driver.find_element(By.ID, "line")
    labels = driver.find_elements(By.CSS_SELECTOR, 'label[for="line"]')
    if not labels or not labels[0].text.strip():
        failures.append("the field has no label")
    if field.get_attribute("inputmode") != "text" or field.get_attribute("type") != "text":
        failures.append(f"the field's inputmode is {field.get_attribute('inputmode')!r}")
    dialogue = driver.find_element(By.ID, "dialogue")
    # Live from the first line typed on (keyboard_run); the first prompt is
    # the field's description.
    if dialogue.get_attribute("role") != "log" or "first-prompt" not in field.get_attribute("aria-describedby"):
        failures.append("the dialogue is not a log, or the field not described by the first prompt")
    icons = driver.find_elements(By.CSS_SELECTOR, 'link[rel="icon"]')
    if not icons or not icons[0].get_attribute("href").startswith("data:"):
        failures.append("the page has no icon of its own (which keeps the browser from asking for one)")
    return failures


def keyboard_run(browser) -> list[str]:
    """A whole run with the keyboard alone, each key to the focused element."""
    failures = []
    driver = browser.driver

    def keys(*sequence):
        driver.switch_to.active_element.send_keys(*sequence)

    if driver.switch_to.active_element.get_attribute("id") != "line":
        failures.append("at the start the focus is not on the field")
    keys(Keys.TAB)
    focused = [driver.switch_to.active_element.get_attribute("id")]
    keys(Keys.TAB)
    focused.append(driver.switch_to.active_element.get_attribute("id"))
    if focused != ["send", "end-input"]:
        failures.append(f"Tab from the field reaches {focused}, expected the two buttons")
    keys(Keys.SHIFT, Keys.TAB, Keys.TAB, Keys.NULL)
    for line in RUN:
        keys(line + Keys.ENTER)
    if browser.wait_until_settled() != "pause":
        failures.append(f"after the eight numbers the state is {browser.state()!r}")
    if driver.find_element(By.ID, "dialogue").get_attribute("aria-live") != "polite":
        failures.append("once lines are typed, the dialogue is not a live region")
    keys("a")
    if not web_browser.wait_for(lambda: browser.state() == "ended"):
        failures.append("a key did not end the pause")
    keys(Keys.ENTER)
    if browser.wait_until_settled() != "reading" or browser.output() != dialogue_facts.PROMPTS[0] + "\n":
        failures.append("Enter at the end did not start again")
    return failures


def page_width(driver) -> tuple[int, int]:
    """How wide the page is, and the window it is shown in."""
    return tuple(driver.execute_script(
        "var e = document.documentElement; return [e.scrollWidth, e.clientWidth];"))


def sideways(driver, width: int, what: str) -> list[str]:
    """What of the page reaches past the sides of a window WIDTH pixels
    wide: the page itself, wider than the window, or one of its controls."""
    failures = []
    page, window = page_width(driver)
    if page > window:
        failures.append(f"{what}: the page is {page} pixels wide in {window}")
    for element_id in ["line", "send", "end-input", "dialogue"]:
        left, right = driver.execute_script(
            "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [r.left, r.right];",
            element_id,
        )
        if left < 0 or right > width:
            failures.append(f"{what}: #{element_id} reaches from {left} to {right}")
    return failures


def width_checks(browser) -> list[str]:
    """Sideways scrolling of the page with the widest dialogue, on a phone
    and at 200 % zoom (a 1280-pixel window with half as many CSS pixels)."""
    failures = []
    driver = browser.driver
    for width, height, scale, what in [(360, 740, 3, "a phone 360 pixels wide"), (640, 450, 2, "200 % zoom")]:
        driver.execute_cdp_cmd(
            "Emulation.setDeviceMetricsOverride",
            {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": width < 400},
        )
        browser.open(driver.current_url)
        for line in RUN:
            browser.type_line(line)
        browser.wait_until_settled()
        failures += sideways(driver, width, what)
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("page", type=pathlib.Path, help="the page's folder")
    args = parser.parse_args()
    failures = []
    with web_browser.session() as browser:
        browser.open((args.page / "index.html").resolve().as_uri())
        failures += static_checks(browser.driver)
        failures += keyboard_run(browser)
        failures += width_checks(browser)
        for message in browser.log_problems():
            failures.append(f"browser log: {message[:500]}")
    return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
