#!/usr/bin/env python3
"""The windows suite's Wine prefix, and a fresh one for a test that needs a
prefix of its own.

As a program, the suite's fixture: makes the prefix WINEPREFIX with
wineboot, waits until its Wine server has gone (the server writes the
registry's files as it ends), and keeps a copy of it as made, before any
test ran in it, in FRESH_WINEPREFIX (tests/windows/wine.cmake).

    wine_prefix.py WINESERVER -- WINE...

make() gives a test its own prefix. wineboot takes seconds of the
processor to make one, so make() copies the kept one for a 32-bit prefix;
it runs wineboot for a 64-bit one, or where there is no copy (a test run
alone, without its fixtures).
"""

import os
import pathlib
import shutil
import subprocess
import sys

import command_line

TIMEOUT = 300


def make(prefix: pathlib.Path, arch: str, wine: list, environment: dict):
    """PREFIX, a fresh Wine prefix of ARCH (win32 or win64), made for
    running WINE with ENVIRONMENT."""
    fresh = environment.get("FRESH_WINEPREFIX", "")
    if arch == "win32" and fresh and os.path.isdir(fresh):
        # Its symbolic links (z: is /) are copied as links.
        shutil.copytree(fresh, prefix, symlinks=True)
        return
    result = subprocess.run([*wine, "wineboot", "--init"], capture_output=True, check=False,
                            timeout=TIMEOUT, env={**environment, "WINEPREFIX": str(prefix),
                                                  "WINEARCH": arch})
    if result.returncode != 0:
        output = (result.stdout + result.stderr).decode(errors="replace")
        raise AssertionError(f"wineboot: exit status {result.returncode}\n{output}")


def main() -> int:
    (wineserver,), wine = command_line.arguments_and_command(1, __doc__)
    subprocess.run([*wine, "wineboot", "--init"], check=True, timeout=TIMEOUT)
    subprocess.run([wineserver, "-w"], check=True, timeout=TIMEOUT)
    fresh = pathlib.Path(os.environ["FRESH_WINEPREFIX"])
    # Whole or not at all, for a test that copies it meanwhile.
    partial = fresh.with_name(fresh.name + ".partial")
    shutil.rmtree(partial, ignore_errors=True)
    shutil.copytree(os.environ["WINEPREFIX"], partial, symlinks=True)
    shutil.rmtree(fresh, ignore_errors=True)
    partial.rename(fresh)
    return 0


if __name__ == "__main__":
    sys.exit(main())
