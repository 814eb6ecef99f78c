"""Lighthouse, the web's own audit of a page, run by node from the pinned
copy that tests/install-prerequisites installs (npm ci in tests/web/audit),
against Debian's Chromium, on the page's folder served as static hosts
serve it: over HTTP on 127.0.0.1, compressed with gzip."""

import contextlib
import gzip
import http.server
import json
import os
import pathlib
import shutil
import subprocess
import tempfile

import local_server
import prerequisite

AUDIT_TOOLS = pathlib.Path(__file__).resolve().parents[1] / "web" / "audit" / "node_modules"
CLI = AUDIT_TOOLS / "lighthouse" / "cli" / "index.js"

# Lighthouse 12.2.3 cannot read the traces of Chromium 156 ("Cannot read
# properties of undefined (reading 'frame_sequence')"): these audits of
# its own end in an error, whatever the page. They weigh nothing in the
# accessibility, best practices and SEO scores, and are left out of what
# the tests and bench/web look at.
SET_ASIDE = {
    "render-blocking-resources",
    "prioritize-lcp-image",
    "largest-contentful-paint-element",
    "lcp-lazy-loaded",
    "layout-shifts",
    "non-composited-animations",
}
FORM_FACTORS = {"mobile": [], "desktop": ["--preset=desktop"]}


def tools() -> tuple[str, str]:
    """node and Chromium, or the test is skipped."""
    node = shutil.which("node") or shutil.which("nodejs")
    if not node or not CLI.exists():
        prerequisite.missing(f"no node, or no {CLI} (tests/install-prerequisites runs npm ci in tests/web/audit)")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        prerequisite.missing("no chromium (Debian package chromium)")
    return node, chromium


class GzipHandler(http.server.SimpleHTTPRequestHandler):
    """A folder's files, each compressed with gzip for a client that takes
    it, as static hosts send them."""

    def log_message(self, *args):
        pass

    def send_head(self):
        path = pathlib.Path(self.translate_path(self.path))
        if path.is_dir():
            path = path / "index.html"
        if "gzip" not in self.headers.get("Accept-Encoding", "") or not path.is_file():
            return super().send_head()
        body = gzip.compress(path.read_bytes(), compresslevel=9, mtime=0)
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(str(path)))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        return _Body(body)


class _Body:
    """What send_head returns: a file-like body for copyfile."""

    def __init__(self, data: bytes):
        self.data = data

    def read(self, size: int = -1) -> bytes:
        data, self.data = (self.data, b"") if size < 0 else (self.data[:size], self.data[size:])
        return data

    def close(self):
        pass


@contextlib.contextmanager
def gzip_server(folder: pathlib.Path):
    """The folder served with gzip on 127.0.0.1; yields its URL."""
    with local_server.Server(folder, GzipHandler) as server:
        yield server.url


def audit(url: str, form_factor: str, categories: list[str]) -> dict:
    """Lighthouse's report (its JSON) on the page at url."""
    node, chromium = tools()
    flags = "--headless=new --no-first-run --disable-background-networking"
    if os.geteuid() == 0:
        flags += " --no-sandbox"  # as root, Chromium runs only without it
    with tempfile.TemporaryDirectory(prefix="calculadora-lighthouse-") as folder:
        report = pathlib.Path(folder) / "report.json"
        result = subprocess.run(
            [node, str(CLI), url, "--quiet", "--output=json", f"--output-path={report}",
             f"--only-categories={','.join(categories)}", f"--chrome-flags={flags}",
             *FORM_FACTORS[form_factor]],
            env=dict(os.environ, CHROME_PATH=chromium, TMPDIR=folder),
            capture_output=True,
            text=True,
            timeout=300,
            check=False,
        )
        if result.returncode != 0 or not report.exists():
            raise RuntimeError(f"lighthouse exited {result.returncode}: {result.stderr[-2000:]}")
        return json.loads(report.read_text())


def shortfalls(report: dict, category: str) -> list[str]:
    """What keeps the category from its full score: each audit of it that
    did not pass or ended in an error, but those set aside."""
    found = []
    for reference in report["categories"][category]["auditRefs"]:
        result = report["audits"][reference["id"]]
        if reference["id"] in SET_ASIDE:
            continue
        if result.get("errorMessage"):
            found.append(f"{reference['id']}: error {result['errorMessage'][:200]}")
        elif result["score"] is not None and result["score"] < 1 and result["scoreDisplayMode"] != "informative":
            details = json.dumps(result.get("details", {}).get("items", []))[:400]
            found.append(f"{reference['id']}: score {result['score']} {details}")
    return found
