"""The transcript cases, in tests/transcripts/, and how a run is checked
against one.

A case is a file NAME.in, given to the program as its standard input, beside
NAME.out, the exact standard output expected of it. An optional NAME.args
holds command-line arguments, one per line.

An input too large to keep as a file (millions of digits, a megabyte of
blanks) is made by NAME.in.py instead of NAME.in: a Python script, run with
this interpreter, whose standard output is the input. The case's other files
are named as for NAME.in. A generated input should take the program no more
than a few seconds to read, under Wine as well.

The expected output is the one on x86-64 Linux. Two things differ between
platforms, each by one rule for every case:
- the text of a NaN, which is the platform's: NAME.out spells it as x86-64
  Linux writes the NaN of 0/0, "-nan" (x86's default NaN has its sign bit
  set); with nan=SPELLING each "-nan" there stands for SPELLING, "nan" on
  ARM and on Windows. Infinities are "inf" and "-inf" everywhere;
- on the platform "windows" every line break is CR LF, and whatever follows
  the dialogue is taken as the host's "pause".

Every case must also exit with status 0 and write nothing to standard error.
"""

import difflib
import pathlib
import re
import subprocess
import sys

import dialogue_facts

# Every case, one NAME.in or NAME.in.py each.
TRANSCRIPTS = pathlib.Path(__file__).resolve().parents[1] / "transcripts"

# The pause prompt as a case's output ends, the line ended by the key pressed.
PAUSE_PROMPT = dialogue_facts.PAUSE_PROMPT.encode() + b"\n"


def case_file(case: pathlib.Path, suffix: str) -> pathlib.Path:
    """The case's file that ends in suffix, beside NAME.in or NAME.in.py."""
    name = case.name.removesuffix(".py").removesuffix(".in")
    return case.with_name(name + suffix)


def case(name: str) -> pathlib.Path:
    """The case NAME's input file, NAME.in."""
    return TRANSCRIPTS / f"{name}.in"


def case_arguments(case: pathlib.Path) -> list[str]:
    """The command-line arguments of the case, from NAME.args."""
    arguments_file = case_file(case, ".args")
    return arguments_file.read_text().splitlines() if arguments_file.exists() else []


def case_input(case: pathlib.Path) -> bytes:
    if case.name.endswith(".in.py"):
        made = subprocess.run(
            [sys.executable, str(case)], capture_output=True, timeout=60, check=False
        )
        if made.returncode != 0 or made.stderr:
            problem = made.stderr.decode(errors="replace")
            sys.exit(f"{case}: exit status {made.returncode}: {problem}")
        return made.stdout
    return case.read_bytes()


# How NAME.out spells a NaN.
X86_NAN = "-nan"


def platform_output(x86_output: bytes, nan: str) -> bytes:
    """What x86-64 Linux writes, as a platform whose NaN is spelt nan
    writes it."""
    return x86_output.replace(X86_NAN.encode(), nan.encode())


def expected_output(case: pathlib.Path, platform: str, nan: str = X86_NAN) -> bytes:
    out = case_file(case, ".out")
    expected = platform_output(out.read_bytes(), nan)
    if not expected.endswith(PAUSE_PROMPT):
        sys.exit(f"{out}: does not end with the pause prompt")
    if platform == "windows":
        expected = expected[: -len(PAUSE_PROMPT)].replace(b"\n", b"\r\n")
    return expected


# What Wine 10 on a busy machine now and then writes of a process of its
# own that crashed as the program started (a page fault in its opengl32),
# while the program itself returns 0.
WINE_CRASH_REPORT = re.compile(rb"wine: Unhandled [^\n]*, starting debugger\.\.\.\n")


def run(command: list[str], platform: str, **options) -> subprocess.CompletedProcess:
    """subprocess.run(command, capture_output=True, check=False, **options),
    once more on the platform "windows" where the program returned 0 and
    standard error holds Wine's report of such a crash alone."""
    result = subprocess.run(command, capture_output=True, check=False, **options)
    if platform == "windows" and result.returncode == 0 and WINE_CRASH_REPORT.fullmatch(result.stderr):
        print(f"run once more after {result.stderr!r}")
        result = subprocess.run(command, capture_output=True, check=False, **options)
    return result


def lines(data: bytes) -> list[str]:
    return [repr(line) for line in data.splitlines(keepends=True)]


def check(result: subprocess.CompletedProcess, expected: bytes, platform: str, name: str) -> list[str]:
    """What is wrong with a run that should have written expected: exit
    status 0, nothing on standard error, and the dialogue byte for byte
    (on Windows, followed by whatever the host's pause wrote)."""
    failures = []
    if result.returncode != 0:
        failures.append(f"exit status {result.returncode}, expected 0")
    if result.stderr:
        failures.append(f"standard error is not empty: {result.stderr!r}")
    if platform == "windows":
        output_matches = result.stdout.startswith(expected)
        dialogue = result.stdout[: len(expected)]
    else:
        output_matches = result.stdout == expected
        dialogue = result.stdout
    if not output_matches:
        failures.append(f"standard output differs from {name}:")
        failures.extend(
            difflib.unified_diff(
                lines(expected),
                lines(dialogue),
                "expected",
                "actual",
                lineterm="",
                n=2,
            )
        )
    return failures
