#!/usr/bin/env python3
"""The examples that the project shows its users, run against the program,
so that none of them drifts from what it writes:

- the sample session in README.md (its block tagged `session`);
- every session in LEEME.md, the users' page in Spanish, from which the
  build makes LEEME.txt, the Windows users' guide (its blocks indented by
  four spaces that begin with the first prompt);
- the example in the manual page, rendered by groff: its command line,
  run by the shell with the program in its place, writes each of the
  result lines the page names;
- what LEEME.md and the manual page both say of the results (wrap-around,
  six significant digits, division by zero, 0/0 as this platform writes
  it, a decimal comma): each says it, and the program does it;
- LEEME.md's block tagged `apt`, which must be README.md's, as the apt
  repository's test runs it.

A session shows what a user sees at a terminal: each prompt on its line,
what the user typed on the line after it, and the program's lines. Its
typed lines, one per line, are the program's input, and the rest, line for
line, must be the program's standard output, which ends with the pause's
prompt.

Usage: examples.py SOURCE_DIR [--nan=SPELLING] COMMAND...

--nan: how the platform writes a NaN (tests/lib/transcript.py).
COMMAND: how to run calculadora, the program alone, or an emulator and its
options before it (a cross build).
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import dialogue_facts
import prerequisite
import readme_blocks
import transcript

SOURCE = None
COMMAND = []
NAN = transcript.X86_NAN

FIRST_PROMPT = dialogue_facts.PROMPTS[0]
# How each line that the program writes begins; any other line after a
# prompt is what the user typed.
PROGRAM_LINES = (dialogue_facts.PROMPT_START, "Resultado ", "-----", dialogue_facts.PAUSE_PROMPT.rstrip())
LEEME_INDENT = "    "

# What LEEME.md and the manual page (as groff renders it) both say, and an
# input whose results show it. Where it differs by how the platform writes
# a NaN, what each says is by that spelling, and the results are as x86
# writes them.
CLAIMS = [
    (
        "wrap-around",
        "2147483647 más 1 da -2147483648",
        "2147483647 más 1 da -2147483648",
        "2147483647 1 0 0 0 1 0 0",
        ["Resultado Suma: -2147483648"],
    ),
    (
        "six significant digits",
        "10 entre 3 da 3.33333",
        "10 entre 3 da 3.33333",
        "0 0 0 0 10 3 1000 1000",
        ["Resultado Divicion: 3.33333"],
    ),
    (
        "a million",
        "un millón se escribe 1e+06",
        "un millón se escribe 1e+06",
        "0 0 0 0 0 1 1000 1000",
        ["Resultado Multiplicacion: 1e+06"],
    ),
    (
        "division by zero",
        "Dividir entre cero da inf",
        "Dividir entre cero da inf",
        "0 0 0 0 1 0 0 0",
        ["Resultado Divicion: inf"],
    ),
    (
        "zero by zero",
        {"-nan": "en Linux en una PC y en la página, -nan", "nan": "en Windows y en un ARM se escribe nan"},
        {"-nan": "0 entre 0 da nan (-nan en Linux en una PC)", "nan": "0 entre 0 da nan"},
        "0 0 0 0 0 0 0 0",
        ["Resultado Divicion: -nan"],
    ),
    # The second whole number's reading fails at the point: the division's
    # readings read nothing, and it divides zero by zero.
    (
        "a point in a whole number",
        "como «2.5», lleva también a ese resultado",
        "la división que sigue a un entero mal escrito (como 2.5)",
        "2.5",
        ["Resultado Divicion: -nan"],
    ),
    # 2 is read; the product's first reading fails at the comma, giving 0,
    # and the readings after it read nothing.
    (
        "decimal comma",
        'de «2,5» solo el 2',
        "de 2,5 se lee 2",
        "0 0 0 0 5 2,5 3 3",
        ["Resultado Divicion: 2.5", "Resultado Multiplicacion: 0"],
    ),
]


def leeme_sessions(text: str) -> list[list[str]]:
    """LEEME.md's indented blocks that begin with the first prompt, each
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
        after_prompt = line.startswith(dialogue_facts.PROMPT_START)
    return as_lines(typed), as_lines(written)


def as_lines(lines: list[str]) -> bytes:
    return "".join(line + "\n" for line in lines).encode("ascii")


def rendered_manual() -> str:
    """The manual page as groff renders it for a terminal, plain text, with
    its minus signs as hyphens."""
    if shutil.which("groff") is None:
        prerequisite.missing("groff not found (Debian package groff-base)")
    page = (SOURCE / "man" / "calculadora.1.in").read_bytes()
    rendered = subprocess.run(
        ["groff", "-man", "-Tutf8", "-P-cbu"],
        input=page,
        capture_output=True,
        check=True,
        timeout=60,
    ).stdout.decode("utf-8")
    return rendered.replace("\u2212", "-")


def manual_example(rendered: str) -> tuple[str, list[str]]:
    """The manual page's example: its command line and the result lines it
    says the command writes."""
    section = rendered.split("\nEJEMPLOS\n", 1)[1]
    command = re.search(r"^\s*\$ (.+)$", section, re.MULTILINE)
    prose = " ".join(section[command.end() :].split())
    results = re.findall(r"(Resultado \w+: \S+?)[,.]?(?:\s|$)", prose)
    return command[1], results


def words(text: str) -> str:
    """The text with each run of white space, line breaks included, as one
    space."""
    return " ".join(text.split())


class Examples(unittest.TestCase):
    def assert_session(self, session: list[str], name: str):
        self.assertTrue(session, f"{name}: no session found")
        typed, written = split_session(session)
        result = subprocess.run(
            COMMAND, input=typed, capture_output=True, check=False, timeout=60
        )
        self.assertEqual(transcript.check(result, written, "linux", name), [])

    def test_readme_session_is_what_the_program_writes(self):
        self.assert_session(readme_blocks.block("session").splitlines(), "README.md")

    def test_leeme_sessions_are_what_the_program_writes(self):
        text = (SOURCE / "LEEME.md").read_text(encoding="utf-8")
        sessions = leeme_sessions(text)
        self.assertTrue(sessions, "LEEME.md: no session found")
        for number, session in enumerate(sessions, 1):
            with self.subTest(session=number):
                self.assert_session(session, f"LEEME.md, session {number}")

    def test_manual_example_writes_the_results_it_names(self):
        command, results = manual_example(rendered_manual())
        self.assertRegex(command, r"\| calculadora$")
        self.assertTrue(results, f"the manual names no result after {command!r}")
        # The shell runs the example's command line with the built program
        # in the place of the installed one: found in its own folder, or, run
        # by an emulator, by a script of that name which starts it.
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        if len(COMMAND) == 1:
            folder = pathlib.Path(COMMAND[0]).parent
        else:
            folder = pathlib.Path(scratch.name)
            script = folder / "calculadora"
            script.write_text(f'#!/bin/sh\nexec {shlex.join(COMMAND)} "$@"\n')
            script.chmod(0o755)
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

    def test_what_leeme_and_the_manual_say_of_the_results_holds(self):
        leeme = words((SOURCE / "LEEME.md").read_text(encoding="utf-8"))
        manual = words(rendered_manual())
        for name, in_leeme, in_manual, numbers, results in CLAIMS:
            with self.subTest(name):
                in_leeme, in_manual = (
                    said[NAN] if isinstance(said, dict) else said for said in (in_leeme, in_manual)
                )
                self.assertTrue(in_leeme in leeme, f"LEEME.md does not say {in_leeme!r}")
                self.assertTrue(in_manual in manual, f"the manual does not say {in_manual!r}")
                result = subprocess.run(
                    COMMAND,
                    input=numbers.encode("ascii") + b"\n",
                    capture_output=True,
                    check=False,
                    timeout=60,
                )
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                written = result.stdout.decode("ascii").splitlines()
                for line in results:
                    self.assertIn(transcript.platform_output(line.encode(), NAN).decode(), written)

    def test_leeme_apt_commands_are_the_readmes(self):
        self.assertEqual(
            readme_blocks.block("apt", SOURCE / "LEEME.md"), readme_blocks.block("apt")
        )


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    SOURCE = pathlib.Path(sys.argv[1])
    COMMAND = sys.argv[2:]
    if COMMAND[0].startswith("--nan="):
        NAN = COMMAND.pop(0).removeprefix("--nan=")
    del sys.argv[1:]
    unittest.main(verbosity=2)
