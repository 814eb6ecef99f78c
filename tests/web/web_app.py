#!/usr/bin/env python3
"""The web page as an app, in headless Chromium. Served over HTTP from
127.0.0.1 (a secure origin), the browser finds nothing that keeps it from
installing the page (Page.getInstallabilityErrors), and its service
worker keeps the folder's files: with the server stopped, a reload runs
the whole dialogue. A second version published in the same place is what
the next visit shows, and once its worker is active the cache holds that
version's files and nothing of the first. Opened from disk (file://) the
page asks for no manifest and registers no worker, and the browser logs
nothing. Its Content-Security-Policy allows nothing from another origin,
and from its own only what the manifest and the worker need."""

import argparse
import hashlib
import pathlib
import shutil
import socket
import sys
import tempfile
import threading
import time

import transcript
import web_browser
from web_browser import By

EXAMPLE = "example_one_per_line.in"
# A page shown from its cache while the network stalls takes its worker's
# wait and a start; far less than this, which a page waiting on the
# network without limit exceeds.
STALLED_LIMIT = 5
SECOND_TITLE = "Calculadora, segunda versión"
# The browser fetches a new worker in its own time after the visit: about
# 3 s on two cores busy with the other web tests.
SECOND_VERSION_LIMIT = 120

# Each directive's sources: from no other origin, and from the page's own
# only where the manifest (with its icons), the worker and robots.txt need it.
ALLOWED_SOURCES = {
    "default-src": {"'none'"},
    "script-src": {"'wasm-unsafe-eval'", "'sha256-*'"},
    "style-src": {"'sha256-*'"},
    "img-src": {"data:", "'self'"},
    "connect-src": {"data:", "'self'"},
    "manifest-src": {"'self'"},
    "worker-src": {"'self'"},
    "base-uri": {"'none'"},
    "form-action": {"'none'"},
}

# Every cache of the origin: its name, and each entry's URL with the
# SHA-256 of its body.
CACHES_SCRIPT = """
var done = arguments[arguments.length - 1];
function hex(buffer) {
    return Array.from(new Uint8Array(buffer)).map(function (b) {
        return b.toString(16).padStart(2, '0'); }).join('');
}
caches.keys().then(function (names) {
    return Promise.all(names.map(function (name) {
        return caches.open(name).then(function (cache) {
            return cache.keys().then(function (requests) {
                return Promise.all(requests.map(function (request) {
                    return cache.match(request)
                        .then(function (response) { return response.arrayBuffer(); })
                        .then(function (body) { return crypto.subtle.digest('SHA-256', body); })
                        .then(function (digest) { return [request.url, hex(digest)]; });
                }));
            }).then(function (entries) { return [name, entries]; });
        });
    }));
}).then(function (all) { done(all); }, function (error) { done(String(error)); });
"""

CACHE_NAMES_SCRIPT = """
var done = arguments[arguments.length - 1];
caches.keys().then(done, function () { done([]); });
"""

# The registration's workers, for a failure's message.
WORKERS_SCRIPT = """
var done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration().then(function (r) {
    function state(worker) { return worker ? worker.state : null; }
    done(r ? {installing: state(r.installing), waiting: state(r.waiting), active: state(r.active)} : null);
}, function (error) { done(String(error)); });
"""


def policy_checks(driver) -> list[str]:
    failures = []
    policy = driver.find_element(By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]').get_attribute("content")
    for directive in policy.split(";"):
        name, *sources = directive.split()
        allowed = ALLOWED_SOURCES.get(name)
        if allowed is None:
            failures.append(f"the policy has {name}, which the page does not need")
            continue
        for source in sources:
            if source not in allowed and not (source.startswith("'sha256-") and "'sha256-*'" in allowed):
                failures.append(f"the policy's {name} allows {source}")
    return failures


def wait_for_worker(driver) -> bool:
    return web_browser.wait_for(
        lambda: driver.execute_script("return !!navigator.serviceWorker && !!navigator.serviceWorker.controller"),
        timeout=20,
    )


def whole_dialogue(browser, case: pathlib.Path) -> str:
    """What the page shows once the case has been typed and the pause
    ended; empty where it did not get that far (such as the browser's
    error page, where the page did not load)."""
    *lines, partial = transcript.case_input(case).decode().split("\n")
    try:
        if browser.wait_until_settled(timeout=20) != "reading":
            return ""
        browser.send_by_script(lines, None)
        if browser.wait_until_settled() == "reading":
            browser.send_by_script([], partial)
        if browser.wait_until_settled() != "pause":
            return ""
    except web_browser.TimeoutException:
        return ""
    browser.press_key("x")
    web_browser.wait_for(lambda: browser.state() == "ended")
    return browser.output()


def only_cache(driver) -> str:
    """The name of the origin's one cache, or "" while it has more or none.
    Names alone: polled, CACHES_SCRIPT's hashing of every file leaves a
    busy machine's browser too little time to fetch its new worker."""
    names = driver.execute_async_script(CACHE_NAMES_SCRIPT)
    return names[0] if isinstance(names, list) and len(names) == 1 else ""


def cached_files(driver, url: str, folder: pathlib.Path) -> list[str]:
    """What is wrong with the origin's caches: there must be one, holding
    the folder's files as they are now."""
    kept = driver.execute_async_script(CACHES_SCRIPT)
    if not isinstance(kept, list) or len(kept) != 1:
        return [f"the origin's caches are {str(kept)[:300]}, expected one"]
    name, entries = kept[0]
    failures = []
    for entry_url, digest in entries:
        path = folder / (entry_url[len(url):] or "index.html")
        if not path.is_file() or hashlib.sha256(path.read_bytes()).hexdigest() != digest:
            failures.append(f"cache {name} holds {entry_url}, which is not the file served now")
    # The browser keeps the worker's own script itself.
    files = {url + name for name in ["", "index.html", "manifest.webmanifest"]}
    missing = files - {entry_url for entry_url, _ in entries}
    if missing:
        failures.append(f"cache {name} lacks {sorted(missing)}")
    return failures


class StalledServer:
    """A server on 127.0.0.1:PORT that accepts every connection and never
    answers, as a captive portal or a Wi-Fi gone quiet does."""

    def __init__(self, port: int):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(64)
        self.accepted = []
        self.accepting = threading.Thread(target=self.accept, daemon=True)
        self.accepting.start()

    def accept(self):
        while True:
            try:
                self.accepted.append(self.listener.accept()[0])
            except OSError:
                return

    def close(self):
        # shutdown wakes the accept that waits in the other thread, which
        # would otherwise keep the port listening.
        self.listener.shutdown(socket.SHUT_RDWR)
        # Joined, so that no connection is accepted after the ones closed
        # below, and left open.
        self.accepting.join()
        self.listener.close()
        for connection in self.accepted:
            connection.close()


def stalled(browser, url: str, port: int) -> list[str]:
    """A reload, and a visit, while the server accepts and never answers."""
    failures = []
    stall = StalledServer(port)
    try:
        for what, go in [("a reload", browser.driver.refresh), ("a visit", lambda: browser.driver.get(url))]:
            started = time.monotonic()
            browser.driver.set_page_load_timeout(STALLED_LIMIT)
            try:
                go()
                state = browser.wait_until_settled(timeout=STALLED_LIMIT)
            except web_browser.TimeoutException:
                state = "no page"
            finally:
                browser.driver.set_page_load_timeout(300)
            took = time.monotonic() - started
            print(f"with the network stalled, {what}: {state} after {took:.1f} s")
            if state != "reading" or browser.output() != "Ingresa el numero 1: \n":
                failures.append(f"with the network stalled, {what} shows {state!r} after {took:.1f} s: "
                                f"{browser.output()[:200]!r}")
            if not stall.accepted:
                failures.append(f"with the network stalled, {what} asked nothing of the network")
    finally:
        stall.close()
    return failures


def second_version(folder: pathlib.Path):
    """Publishes another version of the page in the folder, as a new build
    does: another page, and a worker with another version."""
    page = folder / "index.html"
    page.write_text(page.read_text().replace("<h1>Calculadora</h1>", f"<h1>{SECOND_TITLE}</h1>", 1))
    worker = folder / "service-worker.js"
    text = worker.read_text()
    start = text.index('var VERSION = "') + len('var VERSION = "')
    worker.write_text(text[:start] + "segunda-" + text[start:])


def served(browser, case: pathlib.Path, page: pathlib.Path) -> list[str]:
    failures = []
    driver = browser.driver
    with tempfile.TemporaryDirectory(prefix="calculadora-web-app-") as copy:
        folder = pathlib.Path(copy) / "page"
        shutil.copytree(page, folder)
        server = web_browser.Server(folder)
        port = server.httpd.server_address[1]
        try:
            browser.open(server.url)
            failures += policy_checks(driver)
            if not wait_for_worker(driver):
                failures.append("over HTTP no service worker took the page")
            errors = driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"]
            if errors:
                failures.append(f"the page cannot be installed: {errors}")
            manifest = driver.execute_cdp_cmd("Page.getAppManifest", {})
            if manifest.get("errors") or '"lang": "es"' not in manifest.get("data", ""):
                failures.append(f"the manifest: {str(manifest)[:500]}")
            failures += cached_files(driver, server.url, folder)
        finally:
            server.close()

        expected = transcript.expected_output(case, "linux").decode()
        driver.refresh()
        if whole_dialogue(browser, case) != expected:
            failures.append(f"with the server stopped, a reload shows {browser.output()[-200:]!r}")
        failures += stalled(browser, server.url, port)

        second_version(folder)
        server = web_browser.Server(folder, port)
        try:
            browser.open(server.url)
            if driver.find_element(By.TAG_NAME, "h1").text != SECOND_TITLE:
                failures.append("the visit after a second version was published shows the first")
            started = time.monotonic()
            kept = web_browser.wait_for(lambda: only_cache(driver).startswith("calculadora-segunda-"),
                                        timeout=SECOND_VERSION_LIMIT)
            if kept:
                print(f"second version kept {time.monotonic() - started:.1f} s after the visit")
            else:
                failures.append(f"second version: not kept within {SECOND_VERSION_LIMIT} s; the worker: "
                                f"{driver.execute_async_script(WORKERS_SCRIPT)}, the server answered {server.paths}")
            failures += [f"second version: {failure}" for failure in cached_files(driver, server.url, folder)]
        finally:
            server.close()
        driver.refresh()
        if whole_dialogue(browser, case) != expected or driver.find_element(By.TAG_NAME, "h1").text != SECOND_TITLE:
            failures.append("with the server stopped, a reload does not run the second version")
    return failures


def from_disk(browser, page: pathlib.Path) -> list[str]:
    failures = []
    driver = browser.driver
    browser.log_problems()
    browser.requests(())
    uri = (page / "index.html").resolve().as_uri()
    browser.open(uri)
    if driver.find_elements(By.CSS_SELECTOR, 'link[rel="manifest"]'):
        failures.append("from file:// the page names a manifest")
    if driver.execute_script("return !!navigator.serviceWorker && !!navigator.serviceWorker.controller"):
        failures.append("from file:// a service worker took the page")
    for url in browser.requests((uri,)):
        if url != uri and not url.startswith("data:"):
            failures.append(f"from file:// the page asked for {url[:200]}")
    for message in browser.log_problems():
        failures.append(f"from file://, browser log: {message[:500]}")
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("page", type=pathlib.Path, help="the page's folder")
    parser.add_argument("transcripts", type=pathlib.Path)
    args = parser.parse_args()
    failures = []
    with web_browser.session() as browser:
        failures += from_disk(browser, args.page)
        failures += served(browser, args.transcripts / EXAMPLE, args.page)
        return web_browser.report(failures, browser)


if __name__ == "__main__":
    sys.exit(main())
