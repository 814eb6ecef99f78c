#!/usr/bin/env python3
"""The build installed (cmake --install) and packed (cpack) once, for the
tests that read the install and the packages (the CTest fixture
installed_and_packed): into FOLDER/installed and FOLDER/packages, made afresh.
Fails where either fails.

Usage: make_packages.py and its command line as tests/lib/linux_install.py
says.
"""

import shutil
import sys

import cpack_lock
import linux_install

build = linux_install.parse(sys.argv)
shutil.rmtree(build.folder, ignore_errors=True)
for command in (
    [build.cmake, "--install", build.directory, "--prefix", build.installed],
    [build.cpack, "--config", build.directory / "CPackConfig.cmake", "-B", build.packed],
):
    with cpack_lock.held(build.directory):
        result = linux_install.run(*command)
    sys.stdout.buffer.write(result.stdout + result.stderr)
    if result.returncode != 0:
        sys.exit(f"{command[:2]} exited {result.returncode}")
