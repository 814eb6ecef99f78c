"""What a test needs from the machine beyond the program under test.

Where a tool, a Python module or a locale is missing, the test is reported
as skipped: it exits with status 77, which tests/CMakeLists.txt gives CTest
as SKIP_RETURN_CODE. Under CI (CI=true), where .ci/run installs everything
the tests need, a missing piece is a failure instead, so that nothing is
passed silently.
"""

import importlib
import os
import shutil
import sys

SKIPPED = 77


def missing(what: str):
    """Ends the test: skipped here, failed under CI."""
    if os.environ.get("CI") == "true":
        sys.exit(f"{what}, and CI must have it")
    print(f"skipped: {what}")
    sys.exit(SKIPPED)


def module(name: str, debian_package: str):
    """The Python module, imported; or the test ends as missing() says."""
    try:
        return importlib.import_module(name)
    except ImportError:
        missing(f"{sys.executable} cannot import {name} (Debian package {debian_package})")


def programs(*needed: tuple[str, str]):
    """Each (PROGRAM, DEBIAN_PACKAGE) found in PATH; or the test ends as
    missing() says."""
    for program, debian_package in needed:
        if shutil.which(program) is None:
            missing(f"{program} not found (Debian package {debian_package})")
