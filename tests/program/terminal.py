#!/usr/bin/env python3
"""calculadora at a real terminal: a pseudo-terminal whose slave is the
program's controlling terminal and its standard input, output and error.

Usage: terminal.py COMMAND...

COMMAND: how to run calculadora (an emulator's, for a cross build).
"""

import re
import signal
import subprocess
import sys
import termios
import unittest
from pathlib import Path

import dialogue_facts
import pty_program
from pty_program import DEADLINE, LFLAG

COMMAND = None

NUMBERS = dialogue_facts.EXAMPLE_NUMBERS
# Each result as the terminal shows it, by the count of numbers typed before it.
RESULTS = {2 * count: result.encode() + b"\r\n"
           for count, result in enumerate(dialogue_facts.EXAMPLE_RESULTS, start=1)}
SEPARATOR = b"-" * 53 + b"\r\n\r\n"
PROMPTS = [prompt.encode() + b"\r\n" for prompt in dialogue_facts.PROMPTS]
PAUSE_PROMPT = dialogue_facts.PAUSE_PROMPT.encode()



class Terminal(pty_program.PtyProgram):
    """The program running on a fresh pseudo-terminal."""

    def __init__(self, argv=None, ignored=()):
        super().__init__(argv or COMMAND, ignored)

    def reach_pause(self):
        self.expect(PROMPTS[0])
        self.type(" ".join(NUMBERS).encode() + b"\r")
        self.expect(PAUSE_PROMPT)
        self.wait_for_settings(in_pause_mode)
        if self.settings()[LFLAG] & termios.ECHO:
            raise AssertionError("the pause echoes keys")


# The program, then the next reader of the terminal: a shell's read of one
# line, which gets whatever the pause left in the terminal's input, even
# part of a line, which the kernel's count of unread input leaves out.
NEXT_READER = [
    "sh",
    "-c",
    '"$@"; echo "status=$?"; IFS= read -r line; printf "line=[%s]\\n" "$line"',
    "sh",
]


def in_pause_mode(settings):
    """The pause has begun: keys are no longer gathered into lines."""
    return not settings[LFLAG] & termios.ICANON


class Dialogue(unittest.TestCase):
    def test_each_prompt_is_written_before_its_read_waits(self):
        terminal = Terminal()
        self.addCleanup(terminal.close)
        expected = b""
        for count, number in enumerate(NUMBERS, start=1):
            expected += PROMPTS[(count - 1) % 2]
            terminal.expect(expected)
            self.assertTrue(terminal.quiet_for(0.1), "wrote on before its number was typed")
            self.assertIsNone(terminal.process.poll())
            terminal.type(number.encode() + b"\r")
            expected += number.encode() + b"\r\n" + RESULTS.get(count, b"")
            if count in (2, 4, 6):
                expected += SEPARATOR
        expected += b"\r\n" + PAUSE_PROMPT
        terminal.expect(expected)
        terminal.wait_for_settings(in_pause_mode)
        terminal.type(b"x")
        self.assertEqual(terminal.finish(), 0)
        self.assertEqual(terminal.output, expected + b"\r\n")


class Pause(unittest.TestCase):
    KEYS = {
        "letter": b"x",
        "Enter": b"\r",
        "multi-byte letter": "ñ".encode(),
        "three-byte character": "€".encode(),
        "arrow key": b"\x1b[A",
        "function key": b"\x1b[15~",
        "Ctrl with a function key": b"\x1b[15;5~",
        "four-byte character": "\N{GRINNING FACE}".encode(),
        "keypad key": b"\x1bOP",
        "Alt with a letter": b"\x1bx",
        "Escape": b"\x1b",
    }

    def test_one_key_ends_the_pause_without_echo_and_leaves_nothing(self):
        for name, key in self.KEYS.items():
            with self.subTest(key=name):
                terminal = Terminal()
                self.addCleanup(terminal.close)
                terminal.reach_pause()
                self.assertTrue(terminal.quiet_for(0.2), "the pause did not wait")
                self.assertIsNone(terminal.process.poll(), "the pause did not wait")
                terminal.type(key)
                self.assertEqual(terminal.finish(), 0)
                self.assertTrue(terminal.output.endswith(PAUSE_PROMPT + b"\r\n"), terminal.output)
                self.assertEqual(terminal.unread_input(), 0, "part of the key was left behind")
                self.assertEqual(terminal.settings(), terminal.initial_settings)

    # Bytes of one key this far apart (seconds): a slow link, well within
    # the program's 50 ms. A run in which the test's own writes came later
    # than LATE apart (a loaded machine) proves nothing and is run again;
    # so is one that split the key, since on a loaded machine the terminal
    # may hand a byte on later than it was written. A program that does
    # not wait for a key's later bytes splits it every time.
    SLOW_LINK_GAP = 0.005
    LATE = 0.035

    def next_reader_gets(self, terminal):
        """Once the program run under NEXT_READER has ended with status 0
        and given back the terminal's settings: what the shell's read gets
        before the line the test then types."""
        # What the program left of the key is echoed after it.
        terminal.expect(b"status=0\r\n", anywhere=True)
        self.assertEqual(terminal.settings(), terminal.initial_settings)
        terminal.type(b"end\r")
        terminal.expect(b"end]\r\n")
        self.assertEqual(terminal.finish(), 0)
        start = terminal.output.rindex(b"line=[") + len(b"line=[")
        return terminal.output[start : -len(b"end]\r\n")]

    def test_a_key_over_a_slow_link_is_one_key(self):
        for name, key in self.KEYS.items():
            if len(key) < 2:
                continue
            with self.subTest(key=name):
                for _ in range(5):
                    terminal = Terminal(NEXT_READER + COMMAND)
                    self.addCleanup(terminal.close)
                    terminal.reach_pause()
                    latest = terminal.type_slowly(key, self.SLOW_LINK_GAP)
                    left = self.next_reader_gets(terminal)
                    if latest < self.LATE and left == b"":
                        break
                else:
                    if latest >= self.LATE:
                        self.fail(f"could not send bytes {self.SLOW_LINK_GAP} s apart; {latest} s")
                self.assertEqual(left, b"", "the key was taken for more than one")
                self.assertTrue(terminal.output.startswith(PROMPTS[0]), terminal.output)
                self.assertIn(PAUSE_PROMPT + b"\r\nstatus=0\r\n", terminal.output)

    BURSTS = {
        "a letter, then another": (b"x", b"y"),
        "Enter, then a letter": (b"\r", b"y"),
        "a four-byte character, then a letter": ("\N{GRINNING FACE}".encode(), b"y"),
        "Ctrl with a function key, then a letter": (b"\x1b[15;5~", b"y"),
        "an arrow key, then another": (b"\x1b[A", b"\x1b[B"),
        "a keypad key, then a word": (b"\x1bOP", b"word"),
    }

    def test_a_key_and_more_in_one_burst_leaves_the_more_to_the_next_reader(self):
        for name, (key, more) in self.BURSTS.items():
            with self.subTest(burst=name):
                terminal = Terminal(NEXT_READER + COMMAND)
                self.addCleanup(terminal.close)
                terminal.reach_pause()
                terminal.type(key + more)
                self.assertEqual(self.next_reader_gets(terminal), more)
                self.assertIn(PAUSE_PROMPT + b"\r\nstatus=0\r\n", terminal.output)

    # How each signal reaches the program at the pause: a key the terminal
    # turns into it, or sent to the process.
    SIGNALS = {
        "Ctrl-C": (lambda t: t.type(b"\x03"), signal.SIGINT),
        "Ctrl-\\": (lambda t: t.type(b"\x1c"), signal.SIGQUIT),
        "Ctrl-Z": (lambda t: t.type(b"\x1a"), signal.SIGTSTP),
        "SIGTERM": (lambda t: t.process.send_signal(signal.SIGTERM), signal.SIGTERM),
        "SIGHUP": (lambda t: t.process.send_signal(signal.SIGHUP), signal.SIGHUP),
    }

    # Every signal whose default action ends the process (signal(7): Term and
    # Core) and that can be caught, but for SIGPIPE, which the program
    # ignores throughout. Sent to the process.
    ENDING = [
        signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP,
        signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGUSR1, signal.SIGSEGV,
        signal.SIGUSR2, signal.SIGALRM, signal.SIGTERM, signal.SIGSTKFLT, signal.SIGXCPU,
        signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGPWR,
        signal.SIGSYS, *range(signal.SIGRTMIN, signal.SIGRTMAX + 1),
    ]

    @staticmethod
    def kept_by_the_emulator():
        """The signals that qemu-user does not pass on to the program as
        sent: some real-time ones it keeps for itself or renumbers (7.2:
        the first two, which reach the program as the C library's own; 10:
        more), and SIGABRT, which 10 takes as its own. Which ones varies by
        version; the native builds test them all on the same code."""
        if Path(COMMAND[0]).name.startswith("qemu-"):
            return {signal.SIGABRT, *range(signal.SIGRTMIN, signal.SIGRTMAX + 1)}
        return set()

    def test_signals_end_the_program_after_restoring_the_terminal(self):
        # Ctrl-Z stops the program instead (tested below).
        cases = {name: case for name, case in self.SIGNALS.items() if name != "Ctrl-Z"}
        for number in self.ENDING:
            name = (f"SIGRTMIN+{number - signal.SIGRTMIN}" if number >= signal.SIGRTMIN
                    else signal.Signals(number).name)
            cases[name] = (lambda t, number=number: t.process.send_signal(number), number)
        for name, (deliver, expected_signal) in cases.items():
            with self.subTest(signal=name):
                if expected_signal in self.kept_by_the_emulator():
                    self.skipTest("qemu-user does not pass this signal on as sent")
                terminal = Terminal()
                self.addCleanup(terminal.close)
                terminal.reach_pause()
                deliver(terminal)
                self.assertEqual(terminal.finish(), -expected_signal)
                self.assertEqual(terminal.settings(), terminal.initial_settings,
                                 "the terminal was left as the pause set it")

    def test_ignored_signals_stay_ignored_and_a_key_still_ends_the_pause(self):
        for name, (deliver, ignored_signal) in self.SIGNALS.items():
            with self.subTest(signal=name):
                terminal = Terminal(ignored=[ignored_signal])
                self.addCleanup(terminal.close)
                terminal.reach_pause()
                deliver(terminal)
                self.assertTrue(terminal.quiet_for(0.2), "the pause ended")
                self.assertIsNone(terminal.process.poll(), "the pause ended")
                self.assertTrue(in_pause_mode(terminal.settings()), "the pause mode ended")
                terminal.type(b"x")
                self.assertEqual(terminal.finish(), 0)
                self.assertTrue(terminal.output.endswith(PAUSE_PROMPT + b"\r\n"), terminal.output)
                self.assertEqual(terminal.settings(), terminal.initial_settings)

    def test_ctrl_z_restores_the_terminal_and_fg_resumes_the_wait(self):
        # A shell with job control stops and resumes the program twice, and
        # shows the terminal's settings at each step. Each status is the last
        # line written before the test goes on, so that expect() cannot miss
        # it when the settings line arrives in the same read. bash puts the
        # terminal's settings back itself when a job it resumed with fg stops
        # again (an interactive bash at every stop), which hides a program
        # that does not; dash never does, so under dash only the program can
        # have restored the terminal before each stop.
        script = (
            'set -m; stty -g; "$@"; status=$?; stty -g; echo "stopped=$status"; '
            'fg >/dev/null; status=$?; stty -g; echo "stopped again=$status"; '
            'fg >/dev/null; status=$?; stty -g; echo "resumed=$status"'
        )
        shells = {
            "bash": ["bash", "--norc", "--noprofile", "-c", script, "bash", *COMMAND],
            "dash": ["dash", "-c", script, "dash", *COMMAND],
        }
        for name, argv in shells.items():
            with self.subTest(shell=name):
                terminal = Terminal(argv)
                self.addCleanup(terminal.close)
                terminal.reach_pause()
                for stop in (b"stopped", b"stopped again"):
                    terminal.type(b"\x1a")
                    terminal.expect(stop + b"=148\r\n")
                    # Resumed by fg: back in the pause mode, still waiting.
                    terminal.wait_for_settings(in_pause_mode)
                    self.assertTrue(terminal.quiet_for(0.2), "the pause ended on resuming")
                terminal.type(b"x")
                terminal.expect(b"resumed=0\r\n")
                self.assertEqual(terminal.finish(), 0)
                # stty -g's lines; the first may follow the pause's prompt.
                saved = re.findall(rb"[0-9a-f]+(?::[0-9a-f]+){10,}", terminal.output)
                self.assertEqual(len(saved), 4, terminal.output)
                self.assertEqual(saved[0], saved[1], "not restored before the first suspend")
                self.assertEqual(saved[0], saved[2], "not restored before the second suspend")
                self.assertEqual(saved[0], saved[3], "not restored at the end")


def runs_the_dialogue(command) -> str:
    """What is wrong where COMMAND does not run the example's dialogue on
    a pipe, or "": a program that cannot start would otherwise have every
    test wait out its deadlines."""
    try:
        probe = subprocess.run(command, input=dialogue_facts.EXAMPLE_INPUT, capture_output=True,
                               timeout=DEADLINE, check=False)
    except (OSError, subprocess.TimeoutExpired) as problem:
        return str(problem)
    if probe.returncode != 0 or dialogue_facts.EXAMPLE_RESULTS[-1].encode() not in probe.stdout:
        return f"exit status {probe.returncode}, output {probe.stdout[-200:]!r}, {probe.stderr[-500:]!r}"
    return ""


if __name__ == "__main__":
    COMMAND = sys.argv[1:]
    del sys.argv[1:]
    problem = runs_the_dialogue(COMMAND)
    if problem:
        sys.exit(f"{' '.join(COMMAND)} does not run the dialogue: {problem}")
    unittest.main(verbosity=2)
