#!/usr/bin/env python3
"""The web page's package, calculadora-VERSION-web.zip: made twice, a
second apart and under another time zone, it is the same bytes; it holds
the page's folder (index.html and what installs it as an app beside it),
LICENSE and LEEME.txt, the Spanish guide (every section of LEEME.md that
is for the page's users, as plain text, tests/lib/leeme_guide.py), in
name order (byte order, as the other packages are
packed), every entry with the same fixed time; and the files in it are the
ones built."""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import zipfile

import cpack_lock
import failure_report
import leeme_guide


GUIDE = "LEEME.txt"


def make(cpack: str, build: pathlib.Path, into: pathlib.Path, zone: str) -> pathlib.Path:
    environment = dict(os.environ, TZ=zone)
    environment.pop("SOURCE_DATE_EPOCH", None)
    with cpack_lock.held(build):
        subprocess.run(
            [cpack, "--config", str(build / "CPackConfig.cmake"), "-B", str(into)],
            check=True,
            capture_output=True,
            env=environment,
        )
    return into


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cpack")
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("version")
    parser.add_argument("source", type=pathlib.Path)
    args = parser.parse_args()
    name = f"calculadora-{args.version}-web"
    failures = []
    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
        one = make(args.cpack, args.build, pathlib.Path(first), "UTC") / f"{name}.zip"
        time.sleep(1.1)
        other = make(args.cpack, args.build, pathlib.Path(second), "America/Argentina/Buenos_Aires") / f"{name}.zip"
        if not one.exists():
            sys.exit(f"cpack made no {one.name}: {sorted(p.name for p in one.parent.iterdir())}")
        if one.read_bytes() != other.read_bytes():
            failures.append(f"{one.name} differs when made again")
        with zipfile.ZipFile(one) as package:
            entries = package.infolist()
            names = [entry.filename for entry in entries]
            files = [n for n in names if not n.endswith("/")]
            folder = args.build / "page"
            built = sorted(f"{name}/{path.name}" for path in [*folder.iterdir(), pathlib.Path("LICENSE"), pathlib.Path(GUIDE)])
            if sorted(files) != built:
                failures.append(f"{one.name} holds {names}, expected {built}")
            if names != sorted(names):
                failures.append(f"{one.name}'s entries are not sorted: {names}")
            if len({entry.date_time for entry in entries}) != 1:
                failures.append(f"{one.name}'s entries have different times")
            for path in folder.iterdir():
                if f"{name}/{path.name}" in names and package.read(f"{name}/{path.name}") != path.read_bytes():
                    failures.append(f"{path.name} in {one.name} is not the one built")
            if f"{name}/{GUIDE}" in names:
                guide = package.read(f"{name}/{GUIDE}")
                if guide != (args.build / GUIDE).read_bytes():
                    failures.append(f"{GUIDE} in {one.name} is not the one built")
                page = (args.source / "LEEME.md").read_text(encoding="utf-8")
                failures += leeme_guide.section_problems(guide, page, "web")
                failures += leeme_guide.text_problems(guide)
    return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
