#!/usr/bin/env python3
"""The web page audited by the web's own tools, both pinned in
tests/web/audit/package-lock.json and installed by tests/install-prerequisites.

axe-core, in headless Chromium, with the rules of WCAG 2.0, 2.1 and 2.2
at levels A and AA and its best practices: no violation at the first
prompt, in the middle of a run, at the pause and at the end, 1280 and 360
pixels wide, in the light look and the dark one.

Lighthouse, on the page's folder served with gzip over HTTP on 127.0.0.1:
accessibility, best practices and SEO at 100, as a phone and as a
desktop. (Its performance score is a timing: bench/web gives it.)"""

import argparse
import pathlib
import sys

import dialogue_facts
import lighthouse
import prerequisite
import web_browser

AXE = lighthouse.AUDIT_TOOLS / "axe-core" / "axe.min.js"
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21aa", "wcag22aa", "best-practice"]
RUN = list(dialogue_facts.EXAMPLE_NUMBERS)
SCORED = ["accessibility", "best-practices", "seo"]

AXE_SCRIPT = """
var done = arguments[arguments.length - 1];
axe.run(document, {runOnly: {type: 'tag', values: arguments[0]}}).then(function (results) {
    done(results.violations.map(function (violation) {
        return violation.id + ': ' + violation.help + ' ' +
            violation.nodes.map(function (node) { return node.target.join(' '); }).join(', ');
    }));
}, function (error) { done(['axe failed: ' + error]); });
"""


def axe_audits(page: pathlib.Path) -> list[str]:
    source = AXE.read_text()
    failures = []
    with web_browser.session() as browser:
        driver = browser.driver
        driver.set_script_timeout(60)

        def audit(what: str):
            driver.execute_script(source)
            for violation in driver.execute_async_script(AXE_SCRIPT, AXE_TAGS):
                failures.append(f"axe, {what}: {violation[:600]}")

        for width, height in [(1280, 800), (360, 640)]:
            for scheme in ["light", "dark"]:
                driver.execute_cdp_cmd(
                    "Emulation.setDeviceMetricsOverride",
                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 400},
                )
                driver.execute_cdp_cmd(
                    "Emulation.setEmulatedMedia",
                    {"features": [{"name": "prefers-color-scheme", "value": scheme}]},
                )
                where = f"{width} pixels, {scheme}"
                browser.open(page.as_uri())
                audit(f"{where}, first prompt")
                browser.send_by_script(RUN[:3], None)
                browser.wait_until_settled()
                audit(f"{where}, middle of a run")
                browser.send_by_script(RUN[3:], None)
                if browser.wait_until_settled() != "pause":
                    failures.append(f"{where}: no pause")
                audit(f"{where}, pause")
                browser.press_key("x")
                web_browser.wait_for(lambda: browser.state() == "ended")
                audit(f"{where}, end")
    return failures


def lighthouse_audits(page: pathlib.Path) -> list[str]:
    failures = []
    with lighthouse.gzip_server(page) as url:
        for form_factor in lighthouse.FORM_FACTORS:
            report = lighthouse.audit(url, form_factor, SCORED)
            for category in SCORED:
                score = report["categories"][category]["score"]
                if score != 1:
                    failures.append(f"Lighthouse, {form_factor}: {category} {score}")
                failures += [f"Lighthouse, {form_factor}, {category}: {problem}"
                             for problem in lighthouse.shortfalls(report, category)]
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("page", type=pathlib.Path, help="the page's folder")
    args = parser.parse_args()
    lighthouse.tools()
    if not AXE.exists():
        prerequisite.missing(f"no {AXE} (tests/install-prerequisites runs npm ci in tests/web/audit)")
    failures = axe_audits((args.page / "index.html").resolve())
    failures += lighthouse_audits(args.page)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
