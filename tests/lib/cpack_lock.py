"""cpack installs the project from the build tree it packs: its preinstall
step builds there, and its install writes install_manifest.txt there. Two
at once in one tree spoil each other's packages. So a test runs each cpack
(or cmake --install) of the build tree inside held(), which locks a file
in that tree for as long; the rest of the test runs beside the others."""

import contextlib
import fcntl
import pathlib


@contextlib.contextmanager
def held(build):
    """No other test's cpack runs in the build tree BUILD meanwhile."""
    with open(pathlib.Path(build) / "cpack.lock", "a", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield
