"""The web preset's page built for a script that shows it in headless
Chromium outside the tests (bench/web, docs/take-screenshots), which
imports this module with bench/ and tests/lib/ on its path and then
web_browser.

Before anything is built, the script is run again on Debian's python3 where
the first python3 in PATH cannot import selenium (a virtual environment, a
python3 of its own), since python3-selenium is installed for Debian's.
"""

import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGE = ROOT / "build/web/page/index.html"


def build(*targets: str):
    """Runs the script on a python3 with selenium, then configures the web
    preset and builds its targets (web_page and any others)."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
        sys.exit(f"{sys.argv[0]} needs python3-selenium, chromium and chromium-driver")
    environment = dict(os.environ, NODE_PATH=os.environ.get("NODE_PATH", "/usr/share/nodejs"))
    for command in (
        ["cmake", "--preset", "web"],
        ["cmake", "--build", "--preset", "web", "--target", "web_page", *targets],
    ):
        subprocess.run(command, cwd=ROOT, check=True, stdout=subprocess.DEVNULL, env=environment)
