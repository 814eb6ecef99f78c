#!/usr/bin/env python3
"""The pause when standard input is a pipe that stays open: it reads exactly
one byte, waiting for it if need be, and never reads on to the end of input.

Each writer in WRITERS sends the numbers of the transcript case
example_on_one_line, and then what it sends next and how long it keeps the
pipe open differ. The test holds the pipe's write end open until the program
has exited, so a pause that waited for the end of input would never end:
that is a failure after DEADLINE, never a stalled run. Where a writer says
what must be left in the pipe, the test also keeps the read end and reads
back what the program did not take.

Usage: pipe_pause.py CALCULADORA...
"""

import fcntl
import os
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest

import dialogue_facts
import transcript

COMMAND = None
DEADLINE = 20.0  # seconds for anything expected to happen at all
QUIET = 0.5  # seconds a waiting pause must go on waiting

CASE = transcript.case("example_on_one_line")
NUMBERS = CASE.read_bytes()
PAUSE_PROMPT = dialogue_facts.PAUSE_PROMPT.encode()

# Sent once the program waits in the pause: then none of it can be in the
# buffer std::cin filled while it read the numbers, and the pause is the one
# reader of what comes.
LATER = b"and some more\n"


class Program:
    """The program reading from a pipe that this test writes."""

    def __init__(self, keep_read_end):
        read_end, self.write_end = os.pipe()
        self.output = b""
        self.output_ended = False
        self.errors = b""
        self.output_grew = threading.Condition()
        self.process = subprocess.Popen(
            COMMAND, stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE
        )
        # The program's standard input and this one share the pipe's open file
        # description, so this one must stay blocking: reads here first ask
        # how much there is.
        self.read_end = read_end if keep_read_end else None
        if not keep_read_end:
            os.close(read_end)
        self.readers = [
            threading.Thread(target=self._collect_output, daemon=True),
            threading.Thread(target=self._collect_errors, daemon=True),
        ]
        for reader in self.readers:
            reader.start()
        self.endless = None
        self.stop_endless = threading.Event()

    def _collect_output(self):
        while chunk := os.read(self.process.stdout.fileno(), 4096):
            with self.output_grew:
                self.output += chunk
                self.output_grew.notify_all()
        with self.output_grew:
            self.output_ended = True
            self.output_grew.notify_all()

    def _collect_errors(self):
        while chunk := os.read(self.process.stderr.fileno(), 4096):
            self.errors += chunk

    def close(self):
        self.stop_endless.set()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.endless:
            self.endless.join(DEADLINE)
        for reader in self.readers:
            reader.join(DEADLINE)
        self.process.stdout.close()
        self.process.stderr.close()
        os.close(self.write_end)
        if self.read_end is not None:
            os.close(self.read_end)

    def send(self, data):
        os.write(self.write_end, data)

    def send_endlessly(self):
        """What `yes` does, from now until the program has gone."""

        def write_until_stopped():
            while not self.stop_endless.is_set():
                try:
                    os.write(self.write_end, b"y\n" * 2048)
                except BlockingIOError:  # the pipe is full
                    time.sleep(0.001)
                except BrokenPipeError:  # no reader left
                    return

        os.set_blocking(self.write_end, False)
        self.endless = threading.Thread(target=write_until_stopped, daemon=True)
        self.endless.start()

    def wait_for_output(self, ending):
        """Waits until the output so far ends with ending; False when the
        program has closed its output without."""
        with self.output_grew:
            if not self.output_grew.wait_for(
                lambda: self.output.endswith(ending) or self.output_ended, DEADLINE
            ):
                raise AssertionError(f"waited for {ending!r}; output so far: {self.output!r}")
            return self.output.endswith(ending)

    def still_waiting_after(self, seconds):
        """True when the program is running and writes nothing for that long."""
        before = len(self.output)
        time.sleep(seconds)
        return self.process.poll() is None and len(self.output) == before

    def finish(self):
        """The exit status, the pipe still open; None when the program does
        not end within DEADLINE."""
        try:
            status = self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            return None
        for reader in self.readers:
            reader.join(DEADLINE)
        return status

    def left_in_pipe(self):
        count = fcntl.ioctl(self.read_end, termios.FIONREAD, struct.pack("i", 0))
        count = struct.unpack("i", count)[0]
        return os.read(self.read_end, count) if count else b""


# What a writer does, in order: bytes are sent as one write; PAUSED waits
# until the program has written the pause's prompt; SILENCE sends nothing
# for QUIET seconds, during which the program must still be waiting;
# ENDLESS sends without end from then on.
PAUSED = "paused"
SILENCE = "silence"
ENDLESS = "endless"

# Each writer: its steps, and what the program must leave in the pipe
# (None: not checked, and the test does not keep the read end).
WRITERS = {
    "more bytes once the pause waits, the pipe kept open": ([NUMBERS, PAUSED, LATER], LATER[1:]),
    "without end, as yes does": ([NUMBERS, ENDLESS], None),
    "nothing for a while, then one byte": ([NUMBERS, PAUSED, SILENCE, b"x"], b""),
    "the numbers one write each, nothing for a while, then two bytes": (
        [*(number + b"\n" for number in NUMBERS.split()), PAUSED, SILENCE, b"xy"],
        b"y",
    ),
}


class PipePause(unittest.TestCase):
    def test_the_pause_reads_one_byte_and_no_more(self):
        expected = transcript.expected_output(CASE, "linux")
        for name, (steps, left) in WRITERS.items():
            with self.subTest(writer=name):
                program = Program(keep_read_end=left is not None)
                self.addCleanup(program.close)
                for step in steps:
                    if step == PAUSED:
                        self.assertTrue(
                            program.wait_for_output(PAUSE_PROMPT),
                            f"the pause did not wait for a byte: {program.output!r}",
                        )
                    elif step == SILENCE:
                        self.assertTrue(
                            program.still_waiting_after(QUIET),
                            f"the pause did not wait for a byte: {program.output!r}",
                        )
                        self.assertTrue(program.output.endswith(PAUSE_PROMPT), program.output)
                    elif step == ENDLESS:
                        program.send_endlessly()
                    else:
                        program.send(step)
                status = program.finish()
                self.assertIsNotNone(
                    status,
                    f"still running {DEADLINE} s on, the pipe open: the pause waits for its end",
                )
                self.assertEqual(status, 0)
                self.assertEqual(program.errors, b"")
                self.assertEqual(program.output, expected)
                if left is not None:
                    self.assertEqual(program.left_in_pipe(), left, "the pause took not one byte")


if __name__ == "__main__":
    COMMAND = sys.argv[1:]
    del sys.argv[1:]
    unittest.main(verbosity=2)
