#!/usr/bin/env python3
"""The X displays of the WebKit and screen reader tests
(tests/lib/web_engines.Display): two open at once are two servers, each on
a number of its own and listening on it where an X client looks first,
Linux's abstract socket. Two tests that shared a display would type into
each other's browser (the screen reader's keys go through X)."""

import os
import pathlib
import sys

import failure_report
import web_engines


def listening_sockets(number: str) -> set[str]:
    """The inodes of the sockets that listen on display NUMBER's abstract
    address."""
    address = f"@/tmp/.X11-unix/X{number}"
    inodes = set()
    for line in pathlib.Path("/proc/net/unix").read_text().splitlines()[1:]:
        fields = line.split()
        if len(fields) == 8 and fields[7] == address and fields[5] == "01":
            inodes.add(fields[6])
    return inodes


def sockets_of(pid: int) -> set[str]:
    inodes = set()
    for fd in pathlib.Path(f"/proc/{pid}/fd").iterdir():
        target = os.readlink(fd)
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    return inodes


def main() -> int:
    failures = []
    first = web_engines.Display()
    try:
        second = web_engines.Display()
        try:
            numbers = [display.environment["DISPLAY"].lstrip(":") for display in (first, second)]
            if numbers[0] == numbers[1]:
                failures.append(f"two displays open at once share the number {numbers[0]}")
            for display, number in zip((first, second), numbers):
                if not listening_sockets(number) & sockets_of(display.process.pid):
                    failures.append(f"display :{number}: its Xvfb does not listen on @/tmp/.X11-unix/X{number}")
        finally:
            second.close()
    finally:
        first.close()
    return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
