#!/usr/bin/env python3
"""The web page in headless Chromium: every transcript case typed into it,
and the page's own behaviour.

Each case is typed as a person types it: line by line into the field, each
line sent with Enter, and the input ended with Ctrl+D where the case's
input ends early or not in a line break (or where the program still reads
once every line is sent). What the page shows of the program's output must
be the case's NAME.out byte for byte, and what it echoes must be exactly
what was typed. Two kinds of input are sent through the page's own key
handlers by a script rather than key by key: those of many lines or very
long lines (a megabyte of blanks, ten million digits), and lines with
characters that no key types (a tab, which moves the focus; a NUL). A text
field cannot hold a carriage return (HTML strips CR and LF from its value),
so a case's CR LF line ends reach the program as LF; and a case whose input
is not UTF-8 text cannot be typed into a page at all: it is reported and
left out.

Besides the cases: before the first line nothing but the first prompt
appears, and nothing more while the page waits; each prompt is on the page
while its read waits; the pause holds until a key, and then the page says
the program has ended; "Empezar de nuevo" gives a fresh run; the page works
from file:// and from an HTTP server on 127.0.0.1; the browser's log has no
message; and the page asks for nothing but itself and, over HTTP, its
folder's files.
"""

import argparse
import pathlib
import sys
import time

import dialogue_facts
import failure_report
import prerequisite
import transcript
import web_browser

FIRST_PROMPT = dialogue_facts.PROMPTS[0] + "\n"
PAUSE_PROMPT = dialogue_facts.PAUSE_PROMPT
# Inputs with more lines, or longer lines, than this are sent by script.
LINES_BY_HAND = 100
LINE_LENGTH_BY_HAND = 200


def typeable(line: str) -> bool:
    return len(line) <= LINE_LENGTH_BY_HAND and all(" " <= c <= "~" for c in line)


def settle(browser, failures: list[str], what: str) -> str:
    try:
        return browser.wait_until_settled()
    except Exception as error:  # selenium's TimeoutException, which says where the page stood
        failures.append(f"{what}: the page did not settle: {str(error).strip()}")
        return ""


def check_fresh_run(browser, failures: list[str], what: str):
    """A run that has just started: the first prompt, and the program
    waiting for its first line with nothing more on the page."""
    if settle(browser, failures, what) != "reading":
        failures.append(f"{what}: state {browser.state()!r}, expected 'reading'")
    time.sleep(0.3)
    output = browser.output()
    if output != FIRST_PROMPT or browser.echo() != "":
        failures.append(f"{what}: the page shows {output!r}, echo {browser.echo()!r}")
    if browser.state() != "reading":
        failures.append(f"{what}: without a line typed the state became {browser.state()!r}")


def finish(browser, failures: list[str], what: str, hold: bool = False):
    """Presses the key that ends the pause; with hold, first checks that the
    pause waits for it."""
    state = settle(browser, failures, what)
    if state != "pause":
        failures.append(f"{what}: state {state!r} after the input, expected 'pause'")
        return
    if hold:
        time.sleep(0.5)
        if browser.state() != "pause" or not browser.output().endswith(PAUSE_PROMPT):
            failures.append(f"{what}: the pause did not hold: {browser.output()[-60:]!r}")
    browser.press_key("x")
    if not web_browser.wait_for(lambda: browser.state() == "ended"):
        failures.append(f"{what}: state {browser.state()!r} after a key, expected 'ended'")
        return
    # The status comes a moment after the focus on Empezar de nuevo.
    web_browser.wait_for(lambda: browser.driver.find_element(web_browser.By.ID, "status").text ==
                         "El programa ha terminado.", timeout=5)
    status = browser.driver.find_element(web_browser.By.ID, "status").text
    again = browser.driver.find_element(web_browser.By.ID, "again")
    if status != "El programa ha terminado." or not again.is_displayed():
        failures.append(f"{what}: at the end the page says {status!r}")
    if browser.driver.switch_to.active_element != again:
        failures.append(f"{what}: the focus is not on Empezar de nuevo")


def run_case(browser, case: pathlib.Path, check_prompts: bool = False) -> list[str]:
    """Types the case into a fresh run of the page; what is wrong."""
    name = transcript.case_file(case, "").name
    failures = []
    try:
        text = transcript.case_input(case).decode("utf-8")
    except UnicodeDecodeError:
        print(f"left out: {name}: its input is not UTF-8 text, which no page can have typed")
        return []
    expected = transcript.expected_output(case, "linux").decode()

    *lines, partial = text.split("\n")
    sent = []
    if len(lines) <= LINES_BY_HAND and all(typeable(line) for line in lines + [partial]):
        for number, line in enumerate(lines, 1):
            if settle(browser, failures, name) != "reading":
                break
            if check_prompts and not browser.output().endswith(("numero 1: \n", "numero 2: \n")):
                failures.append(f"{name}: line {number} awaited without a prompt")
            browser.type_line(line)
            sent.append(line + "\n")
        if settle(browser, failures, name) == "reading":
            browser.end_input(partial)
            sent.append(partial)
    else:
        lines = [line.replace("\r", "") for line in lines]
        browser.send_by_script(lines, None)
        sent.extend(line + "\n" for line in lines)
        if settle(browser, failures, name) == "reading":
            browser.send_by_script([], partial)
            sent.append(partial)
    finish(browser, failures, name, hold=check_prompts)

    output = browser.output()
    if output != expected:
        failures.append(f"{name}: the page's dialogue differs from {name}.out:")
        failures.extend(
            transcript.difflib.unified_diff(
                expected.splitlines(keepends=True),
                output.splitlines(keepends=True),
                "expected",
                "page",
                lineterm="",
                n=2,
            )
        )
    echo = browser.echo()
    typed = "".join(sent).replace("\r", "")
    if echo != typed:
        failures.append(f"{name}: the echo is {echo[:80]!r}, typed {typed[:80]!r}")
    return [failure[:2000] for failure in failures]


def start_again(browser, failures: list[str]):
    if browser.state() != "ended":
        # Failed already; the next case starts on the page opened afresh.
        browser.open(browser.driver.current_url)
    else:
        browser.driver.find_element(web_browser.By.ID, "again").click()
    check_fresh_run(browser, failures, "Empezar de nuevo")
    field = browser.field()
    if not field.is_enabled() or field.get_attribute("value") != "":
        failures.append("Empezar de nuevo: the field is not empty and ready")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("page", type=pathlib.Path, help="the page's folder")
    parser.add_argument("transcripts", type=pathlib.Path)
    parser.add_argument("--case", action="append", help="only this case (NAME), which may be repeated")
    args = parser.parse_args()

    page = (args.page / "index.html").resolve()
    cases = sorted(args.transcripts.glob("*.in")) + sorted(args.transcripts.glob("*.in.py"))
    if args.case:
        cases = [case for case in cases if transcript.case_file(case, "").name in args.case]
    example = args.transcripts / "example_one_per_line.in"
    failures = []

    server = web_browser.Server(args.page)
    try:
        with web_browser.session() as browser:
            browser.open(page.as_uri())
            check_fresh_run(browser, failures, "file://")
            failures += run_case(browser, example, check_prompts=True)
            for case in cases:
                start_again(browser, failures)
                failures += run_case(browser, case)

            browser.open(server.url)
            check_fresh_run(browser, failures, "http://127.0.0.1")
            failures += run_case(browser, example, check_prompts=True)

            for message in browser.log_problems():
                failures.append(f"browser log: {message[:500]}")
            own = (page.as_uri(), server.url)
            asked = browser.requests(own)
            if not set(own) <= set(asked):
                failures.append(f"the browser's log of requests lacks the page's own: {asked[:5]}")
            for url in asked:
                if url not in own and not url.startswith(("data:", server.url)):
                    failures.append(f"the page asked for {url[:200]}")
    finally:
        server.close()
    # Over HTTP the page asks for its folder's files alone: what installs
    # it as an app (tests/web/web_app.py).
    folder = ["/"] + ["/" + path.name for path in args.page.iterdir()]
    if server.paths[:1] != ["/"] or not set(server.paths) <= set(folder):
        failures.append(f"the HTTP server was asked for {server.paths}, expected '/' and its folder's files")

    return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
