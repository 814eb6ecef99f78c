#!/usr/bin/env python3
"""calculadora.exe at a Windows console, the way its users run it: under
Wine on a pseudo-terminal, where Wine gives the program a real console
(its conhost draws it on the terminal with cursor movements and erasures)
and cmd's "pause" waits for a key. A terminal emulator (pyte) turns what
Wine writes into the screen a user would see.

Checked: each prompt is on the screen while the program waits for its
number; the console echoes each number under its prompt; at the end the
screen holds the dialogue of the transcript case example_one_per_line, then
the pause prompt; the pause holds the console until one key ends the
program with exit status 0; the same numbers typed on one line give the
same results; no process of the run is left behind.

Usage: windows_console.py COMMAND...
where COMMAND runs calculadora.exe: wine and the path to it.
"""

import difflib
import fcntl
import os
import pathlib
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

import dialogue_facts
import prerequisite
import transcript

COMMAND = None

CASE = transcript.case("example_one_per_line")
# The POSIX build's own pause, which ends the case's expected output.
POSIX_PAUSE_PROMPT = dialogue_facts.PAUSE_PROMPT
# What Wine's cmd writes for "pause" under LC_ALL=C. Wine takes the
# language of its messages from LC_ALL even where the C library has no such
# locale, so the test sets it rather than inherit the caller's.
PAUSE_PROMPT = "Press any key to continue..."

# The dialogue with the typed numbers echoed, 27 lines, and the pause line
# fit without scrolling. Wine's console takes its size from the terminal.
ROWS, COLUMNS = 40, 80

FIRST_START = 60.0  # seconds for Wine to start a console, the first time in a prefix
DEADLINE = 30.0  # seconds for anything else expected to happen at all
QUIET = 0.3  # seconds a waiting program must leave the screen alone
PAUSE_HOLD = 1.5  # seconds the pause must hold the console after its prompt


def case_lines(suffix: str) -> list[str]:
    """The case file's lines as a screen shows them: without the blanks
    that end them (the prompts end in one)."""
    text = transcript.case_file(CASE, suffix).read_text()
    return [line.rstrip() for line in text.splitlines()]


NUMBERS = case_lines(".in")
DIALOGUE = case_lines(".out")
if DIALOGUE[-1] != POSIX_PAUSE_PROMPT.rstrip():
    sys.exit(f"{transcript.case_file(CASE, '.out')}: does not end with the pause prompt")
DIALOGUE.pop()


def trimmed(lines: list[str]) -> list[str]:
    """Without the empty lines at the bottom of the screen."""
    lines = list(lines)
    while lines and not lines[-1]:
        lines.pop()
    return lines


def is_prompt(line: str) -> bool:
    return line.startswith(dialogue_facts.PROMPT_START)


def session_processes(session: int) -> list[str]:
    """The live processes of the session, as "PID NAME"."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
            command = pathlib.Path(f"/proc/{entry}/cmdline").read_bytes()
        except OSError:  # gone meanwhile
            continue
        # After the name in parentheses: state, parent, group, session.
        fields = stat[stat.rindex(")") + 2 :].split()
        if int(fields[3]) == session and fields[0] != "Z":
            name = command.split(b"\0")[0].decode(errors="replace")
            found.append(f"{entry} {name}")
    return found


def is_desktop(process: str) -> bool:
    """The prefix's desktop process, which the first program that needs it
    starts and which then serves every Wine program of the prefix until the
    Wine server ends it: not the run's to end."""
    return process.lower().endswith("\\explorer.exe")


class Console:
    """The program running under Wine on a fresh pseudo-terminal, and the
    screen drawn from what Wine writes to it."""

    def __init__(self):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.hung_up = False
        # Wine 8's console writes the same sequences whatever TERM says;
        # this is the terminal pyte emulates. Whatever Wine itself writes on
        # the terminal lands on this screen too: Wine 10 (Debian 13) writes an
        # error there when XDG_RUNTIME_DIR is not set, so the test runs with
        # the private one that tests/windows/wine.cmake gives every Wine test,
        # and its screen still must hold the dialogue and nothing else.
        # The pseudo-terminal is not made the session's controlling
        # terminal: when the program, leading the session, exited, the
        # kernel would hang up its process group, and with it the desktop
        # process if the run started it.
        environment = dict(os.environ, LC_ALL="C", TERM="xterm")
        self.process = subprocess.Popen(
            COMMAND,
            stdin=slave,
            stdout=slave,
            stderr=slave,
            env=environment,
            start_new_session=True,
        )
        os.close(slave)

    def close(self):
        """Ends whatever of the run is still there."""
        for process in self.leftovers():
            try:
                os.kill(int(process.split()[0]), signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.process.wait(timeout=DEADLINE)
        finally:
            os.close(self.master)

    def leftovers(self) -> list[str]:
        session = session_processes(self.process.pid)
        return [process for process in session if not is_desktop(process)]

    def read(self, wait: float) -> bool:
        """Draws what Wine writes within wait seconds; False if nothing."""
        if self.hung_up:
            time.sleep(wait)
            return False
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # every process has closed the terminal
            data = b""
        if not data:
            self.hung_up = True
            return False
        self.stream.feed(data)
        return True

    def lines(self) -> list[str]:
        return [line.rstrip() for line in self.screen.display]

    def state(self):
        return self.lines(), (self.screen.cursor.x, self.screen.cursor.y)

    def shows(self, expected: list[str], cursor) -> bool:
        """The screen holds expected from the top and nothing below, with
        the cursor at cursor (column, row) unless that is None."""
        lines, at = self.state()
        filled = lines[: len(expected)] == expected and not any(lines[len(expected) :])
        return filled and (cursor is None or at == cursor)

    def describe(self) -> str:
        lines, (column, row) = self.state()
        drawn = "\n".join(f"{number:2} |{line}" for number, line in enumerate(trimmed(lines)))
        return f"screen (cursor at column {column}, row {row}):\n{drawn}"

    def difference(self, expected: list[str], cursor) -> str:
        lines, at = self.state()
        changes = difflib.unified_diff(expected, trimmed(lines), "expected", "screen", lineterm="")
        return "\n".join(changes) or f"cursor at {at}, expected at {cursor}"

    def expect(self, expected: list[str], cursor=None, deadline=DEADLINE):
        """Waits until the screen shows expected (see shows())."""
        end = time.monotonic() + deadline
        while not self.shows(expected, cursor):
            if self.process.poll() is not None:
                while self.read(0.2):  # what Wine still had to draw
                    pass
                if self.shows(expected, cursor):
                    return
                raise AssertionError(
                    f"exited with status {self.process.returncode} before the screen"
                    f" showed what was expected:\n{self.difference(expected, cursor)}"
                )
            if time.monotonic() > end:
                raise AssertionError(
                    f"waited {deadline} s for the screen to show what was expected:\n"
                    + self.difference(expected, cursor)
                )
            self.read(0.05)

    def waits(self, seconds: float) -> bool:
        """True when the program is still running after seconds in which
        the screen did not change."""
        before = self.state()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read(end - time.monotonic())
        return self.state() == before and self.process.poll() is None

    def type(self, text: str):
        os.write(self.master, text.encode())

    def finish(self) -> int:
        """The exit status, once the program and the console have ended."""
        try:
            self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"still running {DEADLINE} s later; {self.describe()}") from None
        while self.read(0.1):
            pass
        end = time.monotonic() + DEADLINE
        while self.leftovers():
            if time.monotonic() > end:
                raise AssertionError(f"left behind: {self.leftovers()}")
            time.sleep(0.1)
        return self.process.returncode


class Dialogue(unittest.TestCase):
    def start(self) -> Console:
        console = Console()
        self.addCleanup(console.close)
        return console

    def type_line(self, console: Console, screen: list[str], line: str):
        """Types line at the prompt on the screen's last line and ends it
        with Enter, once the console has echoed it on the next line; it
        echoes only what a read in progress takes."""
        self.assertTrue(
            console.waits(QUIET),
            f"did not wait for its input at {screen[-1]!r}; {console.describe()}",
        )
        console.type(line)
        screen.append(line)
        console.expect(screen, cursor=(len(line), len(screen) - 1))
        console.type("\r")

    def end_pause(self, console: Console, screen: list[str]):
        """The pause prompt follows the dialogue and holds the console
        until one key ends the program with status 0."""
        screen += [PAUSE_PROMPT]
        console.expect(screen)
        self.assertTrue(console.waits(PAUSE_HOLD), f"the pause did not hold; {console.describe()}")
        console.type("x")
        self.assertEqual(console.finish(), 0)
        self.assertTrue(console.shows(screen, None), f"wrote on after the pause; {console.describe()}")

    def test_each_prompt_waits_for_its_number_and_the_pause_for_a_key(self):
        console = self.start()
        screen = []
        rest = list(DIALOGUE)
        numbers = list(NUMBERS)
        deadline = FIRST_START
        while numbers:
            prompt = next(index for index, line in enumerate(rest) if is_prompt(line))
            screen += rest[: prompt + 1]
            del rest[: prompt + 1]
            console.expect(screen, cursor=(0, len(screen)), deadline=deadline)
            deadline = DEADLINE
            self.type_line(console, screen, numbers.pop(0))
        screen += rest
        self.end_pause(console, screen)

    def test_the_numbers_on_one_line_give_the_same_results(self):
        console = self.start()
        first_prompt = DIALOGUE[:1]
        screen = list(first_prompt)
        console.expect(screen, cursor=(0, 1), deadline=FIRST_START)
        self.type_line(console, screen, " ".join(NUMBERS))
        screen += DIALOGUE[1:]
        self.end_pause(console, screen)


if __name__ == "__main__":
    pyte = prerequisite.module("pyte", "python3-pyte")
    COMMAND = sys.argv[1:]
    del sys.argv[1:]
    unittest.main(verbosity=2)
