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
import subprocess
import sys

import failure_report
import prerequisite


def table(page: pathlib.Path) -> dict[str, set[str]]:
    """The table's files, each with the presets it names for it."""
    rows = {}
    for line in page.read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 4 and re.fullmatch(r"`tests/[^`]+`", cells[0]):
            rows[cells[0].strip("`")] = set(re.findall(r"`([\w-]+)`", cells[3]))
    return rows


def files_run(source: pathlib.Path, preset: str) -> dict[str, set[str]]:
    """The preset's tests, by the file each runs."""
    listing = subprocess.run(["ctest", "--preset", preset, "--show-only=json-v1"], cwd=source,
                             capture_output=True, text=True, timeout=120, check=False)
    if listing.returncode != 0:
        prerequisite.missing(f"ctest --preset {preset} lists nothing here: {listing.stderr.strip()}")
    found = json.loads(listing.stdout)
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
    listed = {file for file, presets in table(source / "docs" / "testing.md").items()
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
