#!/usr/bin/env python3
"""Standard output that cannot take the dialogue: the program still runs to
its end, exits with status 0 and writes nothing to standard error.

Usage: output_sinks.py COMMAND...
"""

import os
import subprocess
import sys

import dialogue_facts

NUMBERS = dialogue_facts.EXAMPLE_INPUT
TIMEOUT = 60


def run(command, stdout, pass_fds=()):
    # The child gets SIGPIPE's default action back (restore_signals), as it
    # would from a shell.
    return subprocess.run(
        command,
        input=NUMBERS,
        stdout=stdout,
        stderr=subprocess.PIPE,
        timeout=TIMEOUT,
        check=False,
        pass_fds=pass_fds,
    )


def full_device(command):
    with open("/dev/full", "wb") as full:
        return run(command, full)


def pipe_without_reader(command):
    reader, writer = os.pipe()
    os.close(reader)
    try:
        return run(command, writer)
    finally:
        os.close(writer)


def pipe_closed_after_first_line(command):
    """What `calculadora | head -1` does: the reader leaves after one line
    while the program is still waiting for its first number."""
    process = subprocess.Popen(
        command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    first_line = process.stdout.readline()
    process.stdout.close()
    _, stderr = process.communicate(NUMBERS, timeout=TIMEOUT)
    if first_line.rstrip(b"\r\n") != dialogue_facts.PROMPTS[0].encode():
        stderr += b"(test) unexpected first line: " + repr(first_line).encode()
    return subprocess.CompletedProcess(command, process.returncode, None, stderr)


def closed_descriptor(command):
    return subprocess.run(
        command,
        input=NUMBERS,
        stderr=subprocess.PIPE,
        timeout=TIMEOUT,
        check=False,
        preexec_fn=lambda: os.close(1),
    )


SINKS = [full_device, pipe_without_reader, pipe_closed_after_first_line, closed_descriptor]


def main():
    command = sys.argv[1:]
    failed = 0
    for sink in SINKS:
        result = sink(command)
        problems = []
        if result.returncode != 0:
            problems.append(f"exit status {result.returncode}, expected 0")
        if result.stderr:
            problems.append(f"standard error: {result.stderr!r}")
        print(f"{sink.__name__}: {'; '.join(problems) or 'ok'}")
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
