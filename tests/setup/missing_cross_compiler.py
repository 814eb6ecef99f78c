#!/usr/bin/env python3
"""A cross build whose compiler is not on this machine is a skipped suite,
never a build with this machine's own compiler, whatever the suite is
called: configuring this source tree with such a toolchain file succeeds,
says what is missing and which suite is skipped, enables no compiler, and
leaves one test, SUITE_suite, which ctest reports as skipped. With CI=true
the same configuration fails, saying what is missing.

Usage: missing_cross_compiler.py CMAKE CTEST SOURCE_DIR
"""

import os
import pathlib
import subprocess
import sys
import tempfile

TIMEOUT = 120
ABSENT = "calculadora-absent"

# (toolchain file's name, its text, the suite, what configuring says is
# missing, among anything else)
CASES = [
    (
        "names-no-compiler",
        "set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_SYSTEM_PROCESSOR s390x)\n",
        "names-no-compiler",
        'the C++ compiler (CMAKE_CXX_COMPILER: "")',
    ),
    (
        "names-an-absent-compiler",
        "set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_SYSTEM_PROCESSOR s390x)\n"
        f"set(CMAKE_CXX_COMPILER {ABSENT}-g++)\n",
        "names-an-absent-compiler",
        f'the C++ compiler (CMAKE_CXX_COMPILER: "{ABSENT}-g++")',
    ),
    (
        "debian-cross",
        f"set(calculadora_cross_triplet {ABSENT}-linux-gnu)\n"
        "set(calculadora_cross_processor s390x)\n"
        f"set(calculadora_cross_qemu {ABSENT})\n"
        "set(calculadora_debian_architecture s390x)\n"
        "set(calculadora_cross_packages DEB TGZ)\n"
        'include("{source}/cmake/toolchains/debian-cross.cmake")\n',
        "s390x",
        f"{ABSENT}-linux-gnu-g++ (package g++-{ABSENT}-linux-gnu)",
    ),
]


def configure(cmake: str, source: str, build: pathlib.Path, toolchain: pathlib.Path, ci: bool):
    environment = {name: value for name, value in os.environ.items() if name != "CI"}
    if ci:
        environment["CI"] = "true"
    return subprocess.run(
        [cmake, "-G", "Ninja", "-S", source, "-B", str(build), f"-DCMAKE_TOOLCHAIN_FILE={toolchain}"],
        env=environment,
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
    )


def one_line(text: str) -> str:
    """CMake's message, which it wraps, on one line."""
    return " ".join(text.split())


def check(cmake: str, ctest: str, source: str, work: pathlib.Path, case) -> list[str]:
    name, text, suite, missing = case
    toolchain = work / f"{name}.cmake"
    toolchain.write_text(text.format(source=source))
    faults = []

    build = work / f"{name}-build"
    configured = configure(cmake, source, build, toolchain, ci=False)
    said = one_line(configured.stderr)
    skipped = f"not found: the {suite} suite is skipped"
    if configured.returncode != 0:
        faults.append(f"{name}: configuring failed:\n{configured.stderr}")
    elif missing not in said or skipped not in said:
        faults.append(f"{name}: configuring does not say {missing!r} {skipped!r}:\n{configured.stderr}")
    cache = (build / "CMakeCache.txt").read_text() if (build / "CMakeCache.txt").exists() else ""
    if "CMAKE_CXX_COMPILER:" in cache:
        faults.append(f"{name}: a compiler was looked for and taken all the same")
    if configured.returncode == 0:
        tests = subprocess.run(
            [ctest, "--test-dir", str(build)], capture_output=True, text=True, timeout=TIMEOUT
        )
        if f"{suite}_suite (Skipped)" not in tests.stdout or "out of 1\n" not in tests.stdout:
            faults.append(f"{name}: ctest does not report the one test {suite}_suite skipped:\n{tests.stdout}")

    under_ci = configure(cmake, source, work / f"{name}-ci-build", toolchain, ci=True)
    if under_ci.returncode == 0:
        faults.append(f"{name}: with CI=true configuring succeeds")
    elif missing not in one_line(under_ci.stderr):
        faults.append(f"{name}: with CI=true configuring fails without saying {missing!r}:\n{under_ci.stderr}")
    return faults


def main() -> int:
    cmake, ctest, source = sys.argv[1:4]
    faults = []
    with tempfile.TemporaryDirectory() as work:
        for case in CASES:
            faults += check(cmake, ctest, source, pathlib.Path(work), case)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
