#!/usr/bin/env python3
"""Every test this preset's CTest runs has a time limit of its own: a
positive TIMEOUT, which calculadora_test_defaults() (tests/CMakeLists.txt)
gives each test that sets none. Without one, ctest waits for a hung test
until the continuous integration's own limit ends the run without a word.

Usage: time_limits.py SOURCE_DIR PRESET
"""

import pathlib
import sys

import failure_report
import testing_table


def time_limit(test: dict) -> float:
    """The test's TIMEOUT, 0 where it has none."""
    return next((entry["value"] for entry in test.get("properties", [])
                 if entry["name"] == "TIMEOUT"), 0)


def main() -> int:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, preset = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    tests = testing_table.listing(source, preset)["tests"]
    failures = [f"{test['name']} has no time limit: no positive TIMEOUT"
                for test in tests if not time_limit(test) > 0]
    if not failures:
        print(f"{preset}: every test has a time limit")
    return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
