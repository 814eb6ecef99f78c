#!/usr/bin/env python3
"""The examples that the project shows its users, run against the program,
so that none of them drifts from what it writes:

- the sample session in README.md (its section "A session");
- every session in LEEME.txt, the Windows users' guide (its blocks
  indented by four spaces that begin with the first prompt);
- the example in the manual page, rendered by groff: its command line,
  run by the shell with the program in its place, writes each of the
  result lines the page names.

A session shows what a user sees at a terminal: each prompt on its line,
what the user typed on the line after it, and the program's lines. Its
typed lines, one per line, are the program's input, and the rest, line for
line, must be the program's standard output, which ends with the pause's
prompt.

Usage: examples.py SOURCE_DIR PROGRAM
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import unittest

import prerequisite
import transcript

SOURCE = PROGRAM = None

FIRST_PROMPT = "Ingresa el numero 1: "
# How each line that the program writes begins; any other line after a
# prompt is what the user typed.
PROGRAM_LINES = ("Ingresa el numero ", "Resultado ", "-----", "Presione una tecla ")
LEEME_INDENT = "    "


def readme_session(text: str) -> list[str]:
    """The lines of the first fenced block in README.md's "A session"."""
    section = text.split("\n## A session\n", 1)[1].split("\n## ", 1)[0]
    block = re.search(r"^```\n(.*?)^```$", section, re.MULTILINE | re.DOTALL)
    if block is None:
        raise ValueError('README.md: no fenced block in "A session"')
    return block[1].splitlines()


def leeme_sessions(text: str) -> list[list[str]]:
    """LEEME.txt's indented blocks that begin with the first prompt, each
    without its indent and its trailing empty lines."""
    sessions = []
    current = None
    for line in text.splitlines():
        if current is None:
            if line == LEEME_INDENT + FIRST_PROMPT:
                current = [line]
        elif line.startswith(LEEME_INDENT) or not line:
            current.append(line)
        else:
            sessions.append(current)
            current = None
    if current is not None:
        sessions.append(current)
    blocks = []
    for session in sessions:
        while session and not session[-1]:
            session.pop()
        blocks.append([line.removeprefix(LEEME_INDENT) for line in session])
    return blocks


def split_session(session: list[str]) -> tuple[bytes, bytes]:
    """What the user typed, and what the program wrote."""
    typed, written = [], []
    after_prompt = False
    for line in session:
        if after_prompt and not line.startswith(PROGRAM_LINES):
            typed.append(line)
            after_prompt = False
            continue
        written.append(line)
        after_prompt = line.startswith("Ingresa el numero ")
    return as_lines(typed), as_lines(written)


def as_lines(lines: list[str]) -> bytes:
    return "".join(line + "\n" for line in lines).encode("ascii")


def manual_example(page: bytes) -> tuple[str, list[str]]:
    """The manual page's example: its command line and the result lines it
    says the command writes."""
    rendered = subprocess.run(
        ["groff", "-man", "-Tutf8", "-P-cbu"],
        input=page,
        capture_output=True,
        check=True,
        timeout=60,
    ).stdout.decode("utf-8")
    section = rendered.split("\nEJEMPLOS\n", 1)[1]
    command = re.search(r"^\s*\$ (.+)$", section, re.MULTILINE)
    prose = " ".join(section[command.end() :].split())
    results = re.findall(r"(Resultado \w+: \S+?)[,.]?(?:\s|$)", prose)
    return command[1], results


class Examples(unittest.TestCase):
    def assert_session(self, session: list[str], name: str):
        self.assertTrue(session, f"{name}: no session found")
        typed, written = split_session(session)
        result = subprocess.run(
            [PROGRAM], input=typed, capture_output=True, check=False, timeout=60
        )
        self.assertEqual(transcript.check(result, written, "linux", name), [])

    def test_readme_session_is_what_the_program_writes(self):
        text = (SOURCE / "README.md").read_text(encoding="utf-8")
        self.assert_session(readme_session(text), "README.md")

    def test_leeme_sessions_are_what_the_program_writes(self):
        text = (SOURCE / "packaging" / "windows" / "LEEME.txt").read_text(encoding="utf-8")
        sessions = leeme_sessions(text)
        self.assertTrue(sessions, "LEEME.txt: no session found")
        for number, session in enumerate(sessions, 1):
            with self.subTest(session=number):
                self.assert_session(session, f"LEEME.txt, session {number}")

    def test_manual_example_writes_the_results_it_names(self):
        if shutil.which("groff") is None:
            prerequisite.missing("groff not found (Debian package groff-base)")
        page = (SOURCE / "man" / "calculadora.1.in").read_bytes()
        command, results = manual_example(page)
        self.assertRegex(command, r"\| calculadora$")
        self.assertTrue(results, f"the manual names no result after {command!r}")
        # The shell runs the example's command line with the built program
        # in the place of the installed one.
        folder = pathlib.Path(PROGRAM).parent
        result = subprocess.run(
            ["sh", "-c", command],
            capture_output=True,
            check=False,
            timeout=60,
            env={**os.environ, "PATH": f"{folder}{os.pathsep}{os.environ.get('PATH', '')}"},
            stdin=subprocess.DEVNULL,
        )
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        written = result.stdout.decode("ascii").splitlines()
        for line in results:
            with self.subTest(line):
                self.assertIn(line, written)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    SOURCE = pathlib.Path(sys.argv[1])
    PROGRAM = sys.argv[2]
    del sys.argv[1:]
    unittest.main(verbosity=2)
