#!/usr/bin/env python3
"""The web page as an app, in headless Chromium. Served over HTTP from
127.0.0.1 (a secure origin), the browser finds nothing that keeps it from
installing the page (Page.getInstallabilityErrors), and its service
worker keeps the folder's files: with the server stopped, a reload runs
the whole dialogue, and with a server that stalls (before its headers or
after them) the page starts from its cache. The worker answers with a
body of bytes, and the server's headers. Its version is its files'
digest: web/assemble.py (the command after --) run again with one byte of
one served file changed gives another. That second version published in
the same place is what the next visit shows, and once its worker is
active the cache holds that version's files and nothing of the first,
while another app's cache and the page's own in another folder of the
site stay as they were. Opened from disk (file://) the page asks for no
manifest and registers no worker, and the browser logs nothing. Its
Content-Security-Policy allows nothing from another origin, and from its
own only what the manifest and the worker need.

OTHER_PATHS and other_paths() are the site's other pages, which the worker
leaves alone; web_every_engine.py checks them in each engine."""

import argparse
import hashlib
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import transcript
import web_browser
import web_page
from web_browser import By

EXAMPLE = "example_one_per_line.in"
# A page shown from its cache while the network stalls takes its worker's
# wait (1 s) and a start: far less than this, even for a browser on a busy
# two-core machine, while a page waiting on the network without limit
# exceeds it.
STALLED_LIMIT = 30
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

# A buffer's bytes in hexadecimal, for the scripts that hash.
HEX = """
function hex(buffer) {
    return Array.from(new Uint8Array(buffer)).map(function (b) {
        return b.toString(16).padStart(2, '0'); }).join('');
}
"""

# Every cache of the origin: its name, and each entry's URL with the
# SHA-256 of its body.
CACHES_SCRIPT = HEX + """
var done = arguments[arguments.length - 1];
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

# The other app's cache put on the origin before a second version.
ANOTHER_APP = "notas-v1"
PLANT_SCRIPT = """
var done = arguments[arguments.length - 1];
var name = arguments[0];
caches.open(name).then(function (cache) {
    return cache.put('/notas/', new Response('Notas', {headers: {'Content-Type': 'text/plain'}}));
}).then(function () { done(null); }, function (error) { done(String(error)); });
"""

# Whether the registration of the page's folder has an active worker.
ACTIVE_SCRIPT = """
var done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration().then(function (r) {
    done(!!r && r.scope === new URL('./', location.href).href && !!r.active);
}, function () { done(false); });
"""

# Appended to the worker: each answer it makes says in a header what its
# body was made of.
PROBE = """
(function () {
    var Made = Response;
    self.Response = function (body, init) {
        var headers = new Headers((init && init.headers) || {});
        headers.set("X-Body", body instanceof ArrayBuffer || ArrayBuffer.isView(body) ? "bytes"
                    : Object.prototype.toString.call(body));
        return new Made(body, Object.assign({}, init, {headers: headers}));
    };
    self.Response.error = function () { return Made.error(); };
})();
"""
PROBE_SCRIPT = """
var done = arguments[arguments.length - 1];
fetch('./', {cache: 'no-store'}).then(function (response) {
    done([response.headers.get('X-Body'), response.headers.get('Last-Modified')]);
}, function (error) { done(String(error)); });
"""

# Other pages of the site the page is published at the root of: a file
# that takes longer than the worker's wait, a redirect, and pages whose
# headers have the browser sandbox them, download them, keep them out of
# frames and take their type as given.
REDIRECT = "/otros/antes"
SANDBOXED = "/otros/aislada.html"
OTHER_PATHS = {
    "/otros/grande.bin": web_browser.Answer(
        200, {"Content-Type": "application/octet-stream"}, bytes(range(256)) * 8192, seconds=2),
    REDIRECT: web_browser.Answer(302, {"Location": SANDBOXED}),
    SANDBOXED: web_browser.Answer(
        200, {"Content-Type": "text/html", "Content-Security-Policy": "sandbox allow-scripts",
              "X-Frame-Options": "DENY", "X-Content-Type-Options": "nosniff"},
        b'<!DOCTYPE html><title>aislada</title><link rel="icon" href="data:,">'),
    "/otros/adjunto.html": web_browser.Answer(
        200, {"Content-Type": "text/html", "Content-Disposition": 'attachment; filename="adjunto.html"',
              "X-Content-Type-Options": "nosniff"},
        b'<!DOCTYPE html><title>adjunto</title><link rel="icon" href="data:,">'),
}
HEADERS = ["Content-Type", "Content-Length", "Content-Disposition", "Content-Security-Policy",
           "X-Frame-Options", "X-Content-Type-Options"]
# Each path fetched from the page: where it ended, its status, the HEADERS
# and the SHA-256 of its body.
FETCH_SCRIPT = HEX + """
var done = arguments[arguments.length - 1];
var names = arguments[1];
Promise.all(arguments[0].map(function (path) {
    return fetch(path, {cache: 'no-store'}).then(function (response) {
        return response.arrayBuffer().then(function (body) {
            return crypto.subtle.digest('SHA-256', body);
        }).then(function (digest) {
            var headers = {};
            names.forEach(function (name) { headers[name] = response.headers.get(name); });
            return {url: new URL(response.url).pathname, redirected: response.redirected,
                    status: response.status, headers: headers, sha256: hex(digest)};
        });
    }).catch(function (error) { return {error: String(error)}; });
})).then(done);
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


def only_cache(driver, others=()) -> str:
    """The name of the page's one cache (the origin's but the others), or ""
    while it has more or none. Names alone: polled, CACHES_SCRIPT's
    hashing of every file leaves a busy machine's browser too little time
    to fetch its new worker."""
    names = driver.execute_async_script(CACHE_NAMES_SCRIPT)
    own = [name for name in names if name not in others] if isinstance(names, list) else []
    return own[0] if len(own) == 1 else ""


def cached_files(driver, url: str, folder: pathlib.Path, others=()) -> list[str]:
    """What is wrong with the page's caches (the origin's but the others):
    there must be one, holding the folder's files as they are now."""
    kept = driver.execute_async_script(CACHES_SCRIPT)
    if isinstance(kept, list):
        kept = [cache for cache in kept if cache[0] not in others]
    if not isinstance(kept, list) or len(kept) != 1:
        return [f"the page's caches are {str(kept)[:300]}, expected one"]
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
    answers, as a captive portal or a Wi-Fi gone quiet does; or, given a
    head, sends it at once and then a byte of the body every tenth of a
    second, never all of it."""

    def __init__(self, port: int, head: bytes | None = None):
        self.head = head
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
            if self.head:
                threading.Thread(target=self.trickle, args=(self.accepted[-1],), daemon=True).start()

    def trickle(self, connection):
        try:
            connection.sendall(self.head)
            while True:
                connection.sendall(b" ")
                time.sleep(0.1)
        except OSError:  # closed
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


# How a network stalls: before its headers, or after them, in the body.
STALLS = [
    ("with the network stalled", None),
    ("with the body stalled", b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000000\r\n\r\n"),
]


def stalled(browser, url: str, port: int) -> list[str]:
    """A reload, and a visit, while the server stalls in each way."""
    return [failure for how, head in STALLS for failure in stalled_once(browser, url, port, how, head)]


def stalled_once(browser, url: str, port: int, how: str, head: bytes | None) -> list[str]:
    failures = []
    stall = StalledServer(port, head)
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
            print(f"{how}, {what}: {state} after {took:.1f} s")
            if state != "reading" or browser.output() != web_page.FIRST_PROMPT:
                failures.append(f"{how}, {what} shows {state!r} after {took:.1f} s: "
                                f"{browser.output()[:200]!r}")
            if not stall.accepted:
                failures.append(f"{how}, {what} asked nothing of the network")
    finally:
        stall.close()
    return failures


def version(folder: pathlib.Path) -> str:
    """The version of the folder's worker."""
    return (folder / "service-worker.js").read_text().split('var VERSION = "', 1)[1].split('"', 1)[0]


def assembled(assemble: list[str], folder: pathlib.Path, **inputs: pathlib.Path) -> str:
    """Makes the page's files in folder again, by web/assemble.py's command
    with the inputs given (by option) in place of its own; their version."""
    command = list(assemble)
    for option, path in {"folder": folder, **inputs}.items():
        command[command.index(f"--{option}") + 1] = str(path)
    subprocess.run([sys.executable, *command], check=True, timeout=60)
    return version(folder)


def one_byte_changed(source: pathlib.Path, into: pathlib.Path) -> pathlib.Path:
    """source with its last byte another (a final newline a space, which
    CSS and JSON take alike), written into into."""
    data = source.read_bytes()
    into.write_bytes(data[:-1] + (b" " if data.endswith(b"\n") else bytes([data[-1] ^ 1])))
    return into


def differing(first: pathlib.Path, second: pathlib.Path) -> set[str]:
    """The names of the files that differ between two folders."""
    names = {path.name for folder in (first, second) for path in folder.iterdir() if path.is_file()}
    return {name for name in names
            if not (first / name).is_file() or not (second / name).is_file()
            or (first / name).read_bytes() != (second / name).read_bytes()}


# Served files, each changed by one byte: index.html through its style,
# the manifest through its source, an icon where assemble.py takes it
# (in the folder).
ONE_BYTE = [("index.html", "style"), ("manifest.webmanifest", "manifest"), ("calculadora-192.png", None)]


def versions(assemble: list[str], page: pathlib.Path, work: pathlib.Path) -> list[str]:
    """Made again from the same inputs, the folder is the same; with one
    byte of one served file changed, that file and the version differ."""
    failures = []
    again = work / "again"
    shutil.copytree(page, again)
    assembled(assemble, again)
    if differing(page, again):
        failures.append(f"made again from the same inputs, {sorted(differing(page, again))} differ")
    for name, option in ONE_BYTE:
        folder = work / name
        shutil.copytree(page, folder)
        if option:
            source = pathlib.Path(assemble[assemble.index(f"--{option}") + 1])
            second = assembled(assemble, folder, **{option: one_byte_changed(source, work / f"{name}.{option}")})
        else:
            one_byte_changed(folder / name, folder / name)
            second = assembled(assemble, folder)
        changed = differing(page, folder) - {"service-worker.js"}
        if changed != {name}:
            failures.append(f"one byte of {name} changed: {sorted(changed)} differ")
        if second == version(page):
            failures.append(f"one byte of {name} changed: the version stays {second}")
    return failures


def second_version(assemble: list[str], folder: pathlib.Path, work: pathlib.Path) -> str:
    """Makes another version of the page in the folder, as a new build
    does, from a page with another title; its version."""
    template = pathlib.Path(assemble[assemble.index("--template") + 1])
    other = work / "page.html"
    other.write_text(template.read_text().replace("<h1>Calculadora</h1>", f"<h1>{SECOND_TITLE}</h1>", 1))
    return assembled(assemble, folder, template=other)


def other_caches(browser, url: str) -> dict:
    """Puts the caches of others on the site: the page's own in its folder
    otra/, and another app's; each by name, with its entries' digests."""
    driver = browser.driver
    ours = set(driver.execute_async_script(CACHE_NAMES_SCRIPT))
    browser.open(url + "otra/")
    if not web_browser.wait_for(lambda: driver.execute_async_script(ACTIVE_SCRIPT), timeout=20):
        print(f"the page in otra/ got no worker of its own: {driver.execute_async_script(WORKERS_SCRIPT)}")
    planted = driver.execute_async_script(PLANT_SCRIPT, ANOTHER_APP)
    if planted:
        print(f"another app's cache: {planted}")
    others = {name: entries for name, entries in driver.execute_async_script(CACHES_SCRIPT) if name not in ours}
    browser.open(url)
    return others


def answers_in_bytes(browser, page: pathlib.Path, work: pathlib.Path) -> list[str]:
    """The worker, told to say so in each answer it makes, answers the page
    with a body of bytes and the server's headers."""
    folder = work / "probe"
    shutil.copytree(page, folder)
    with open(folder / "service-worker.js", "a") as worker:
        worker.write(PROBE)
    with web_browser.Server(folder) as server:
        browser.open(server.url)
        if not wait_for_worker(browser.driver):
            return ["probed: no service worker took the page"]
        answer = browser.driver.execute_async_script(PROBE_SCRIPT)
    if not isinstance(answer, list) or answer[0] != "bytes" or not answer[1]:
        return [f"the worker's answer for the page: body {answer[0] if isinstance(answer, list) else answer!r}, "
                f"Last-Modified {answer[1] if isinstance(answer, list) else None!r}; expected bytes and the server's"]
    return []


def other_paths(browser, url: str) -> list[str]:
    """The site's other pages, fetched from the page and visited, are as
    their server sends them: whole, with their headers, redirected."""
    failures = []
    paths = sorted(OTHER_PATHS)
    fetched = browser.driver.execute_async_script(FETCH_SCRIPT, paths, HEADERS)
    for path, got in zip(paths, fetched):
        end, redirected = path, False
        while "Location" in OTHER_PATHS[end].headers:
            end, redirected = OTHER_PATHS[end].headers["Location"], True
        answer = OTHER_PATHS[end]
        sent = {name.lower(): value for name, value in answer.headers.items()}
        sent["content-length"] = str(len(answer.body))
        expected = {"url": end, "redirected": redirected, "status": answer.status,
                    "headers": {name: sent.get(name.lower()) for name in HEADERS},
                    "sha256": hashlib.sha256(answer.body).hexdigest()}
        if got != expected:
            failures.append(f"fetched from the page, {path} is {str(got)[:500]}; the server sent {str(expected)[:500]}")
    browser.driver.get(url + REDIRECT[1:])
    shown = browser.driver.execute_script("return [location.pathname, window.origin];")
    if shown != [SANDBOXED, "null"]:
        failures.append(f"a visit to {REDIRECT} shows {shown}, expected [{SANDBOXED!r}, 'null'] (sandboxed)")
    return failures


def served(browser, case: pathlib.Path, page: pathlib.Path, assemble: list[str]) -> list[str]:
    failures = []
    driver = browser.driver
    with tempfile.TemporaryDirectory(prefix="calculadora-web-app-") as copy:
        work = pathlib.Path(copy)
        (work / "versions").mkdir()
        failures += versions(assemble, page, work / "versions")
        failures += answers_in_bytes(browser, page, work)
        folder = work / "page"
        shutil.copytree(page, folder)
        shutil.copytree(page, folder / "otra")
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
            others = other_caches(browser, server.url)
            if len(others) != 2:
                failures.append(f"the new caches of the page in otra/ and of another app are {sorted(others)}, "
                                "expected one each")
        finally:
            server.close()

        expected = transcript.expected_output(case, "linux").decode()
        driver.refresh()
        if whole_dialogue(browser, case) != expected:
            failures.append(f"with the server stopped, a reload shows {browser.output()[-200:]!r}")
        failures += stalled(browser, server.url, port)

        second = second_version(assemble, folder, work)
        server = web_browser.Server(folder, port)
        try:
            browser.open(server.url)
            if driver.find_element(By.TAG_NAME, "h1").text != SECOND_TITLE:
                failures.append("the visit after a second version was published shows the first")
            started = time.monotonic()
            kept = web_browser.wait_for(lambda: second in only_cache(driver, others), timeout=SECOND_VERSION_LIMIT)
            if kept:
                print(f"second version kept {time.monotonic() - started:.1f} s after the visit")
            else:
                failures.append(f"second version: not kept within {SECOND_VERSION_LIMIT} s; the worker: "
                                f"{driver.execute_async_script(WORKERS_SCRIPT)}, the server answered {server.paths}")
            failures += [f"second version: {failure}" for failure in cached_files(driver, server.url, folder, others)]
            now = dict(driver.execute_async_script(CACHES_SCRIPT))
            for name, entries in others.items():
                if now.get(name) != entries:
                    failures.append(f"second version: the cache {name!r} of others is {str(now.get(name))[:200]}, "
                                    f"was {str(entries)[:200]}")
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
    parser.add_argument("assemble", nargs="+", help="after --: web/assemble.py and the arguments that made the page")
    args = parser.parse_args()
    failures = []
    with web_browser.session() as browser:
        failures += from_disk(browser, args.page)
        failures += served(browser, args.transcripts / EXAMPLE, args.page, args.assemble)
        return web_browser.report(failures, browser)


if __name__ == "__main__":
    sys.exit(main())
