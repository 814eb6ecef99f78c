#!/usr/bin/env python3
"""docs/testing.md's table of the test files agrees with what this preset's
CTest runs: each file the table says the preset runs is run by one of its
tests, and each of its tests runs a file the table lists for it. A test's
file is the script it starts (a file below tests/), or else the
CMakeLists.txt that adds it.

Usage: testing_table.py SOURCE_DIR PRESET
"""

import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import failure_report
import prerequisite


def groups(source: pathlib.Path) -> dict[str, set[str]]:
    """What the table may say for several presets at once, taken from
    CMakePresets.json, so that a new preset there joins them: every preset
    that tests, and every cross build for Linux (a toolchain file that
    includes debian-cross.cmake)."""
    presets = json.loads((source / "CMakePresets.json").read_text())
    testing = {entry["name"] for entry in presets["testPresets"] if not entry.get("hidden")}
    cross = set()
    for entry in presets["configurePresets"]:
        toolchain = entry.get("toolchainFile", "").replace("${sourceDir}", str(source))
        if toolchain and "debian-cross.cmake" in pathlib.Path(toolchain).read_text():
            cross.add(entry["name"])
    return {"every preset": testing, "every Linux cross build": cross & testing}


def table(page: pathlib.Path, named: dict[str, set[str]]) -> dict[str, set[str]]:
    """The table's files, each with the presets it names for it, by name or
    by a group of NAMED."""
    rows = {}
    for line in page.read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 4 and re.fullmatch(r"`tests/[^`]+`", cells[0]):
            presets = set(re.findall(r"`([\w-]+)`", cells[3]))
            for group, members in named.items():
                if group in cells[3]:
                    presets |= members
            rows[cells[0].strip("`")] = presets
    return rows


def preset_filter(source: pathlib.Path, preset: str) -> list[str]:
    """ctest's options for the tests that the test preset PRESET (or one it
    inherits) includes or excludes by name."""
    presets = {entry["name"]: entry for entry in
               json.loads((source / "CMakePresets.json").read_text())["testPresets"]}
    entry = presets.get(preset, {})
    options = []
    while entry:
        names = entry.get("filter", {})
        if "include" in names and "--tests-regex" not in options:
            options += ["--tests-regex", names["include"]["name"]]
        if "exclude" in names and "--exclude-regex" not in options:
            options += ["--exclude-regex", names["exclude"]["name"]]
        inherited = entry.get("inherits")
        entry = presets.get(inherited[0] if isinstance(inherited, list) else inherited, {})
    return options


def listing(source: pathlib.Path, preset: str) -> dict:
    """What ctest --show-only=json-v1 says of the preset's tests."""
    # ctest writes a log even when it only lists the tests, over the one
    # that the run this test is part of writes: it lists a copy of the
    # build's test files instead, with the preset's filter.
    build = source / "build" / preset
    with tempfile.TemporaryDirectory() as copy:
        for testfile in build.rglob("CTestTestfile.cmake"):
            copied = pathlib.Path(copy) / testfile.relative_to(build)
            copied.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(testfile, copied)
        result = subprocess.run(["ctest", "--test-dir", copy, "--show-only=json-v1",
                                 *preset_filter(source, preset)],
                                capture_output=True, text=True, timeout=120, check=False)
    if result.returncode != 0:
        prerequisite.missing(f"ctest --preset {preset} lists nothing here: {result.stderr.strip()}")
    return json.loads(result.stdout)


def files_run(source: pathlib.Path, preset: str) -> dict[str, set[str]]:
    """The preset's tests, by the file each runs."""
    found = listing(source, preset)
    graph = found["backtraceGraph"]
    tests_folder = source / "tests"
    files = {}
    for test in found["tests"]:
        scripts = [pathlib.Path(argument) for argument in test.get("command", [])
                   if pathlib.Path(argument).is_relative_to(tests_folder)
                   and pathlib.Path(argument).is_file()]
        if scripts:
            file = scripts[0]
        else:
            node = graph["nodes"][test["backtrace"]]
            file = pathlib.Path(graph["files"][node["file"]])
        files.setdefault(file.relative_to(source).as_posix(), set()).add(test["name"])
    return files


def main() -> int:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, preset = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    listed = {file for file, presets in table(source / "docs" / "testing.md", groups(source)).items()
              if preset in presets}
    run = files_run(source, preset)
    skipped = [name for names in run.values() for name in names if name.endswith("_suite")]
    if skipped:
        prerequisite.missing(f"{', '.join(skipped)}: a suite skipped here runs none of its files")
    failures = []
    for file in sorted(run.keys() - listed):
        failures.append(f"{file} runs in {preset} ({', '.join(sorted(run[file]))}),"
                        " but docs/testing.md's table does not say so")
    for file in sorted(listed - run.keys()):
        failures.append(f"docs/testing.md's table says {preset} runs {file}, which no test of it runs")
    if not failures:
        print(f"{preset}: {len(run)} files, as docs/testing.md's table says")
    return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
