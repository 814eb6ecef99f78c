"""A program on a real terminal: a fresh pseudo-terminal whose slave is the
program's controlling terminal and its standard input, output and error,
and what a test does there: type, read what it writes, wait for it, look
at the terminal's settings and its unread input."""

import fcntl
import os
import resource
import select
import signal
import struct
import subprocess
import termios
import time

DEADLINE = 20.0  # seconds for anything expected to happen at all
LFLAG = 3  # the local modes' place in termios.tcgetattr()'s list


class PtyProgram:
    """ARGV running on a fresh pseudo-terminal."""

    def __init__(self, argv, ignored=()):
        """ignored: signals the program starts with ignored, as nohup or
        the shell's trap '' leave them."""
        self.master, self.slave = os.openpty()
        self.initial_settings = termios.tcgetattr(self.slave)
        self.output = b""
        slave = self.slave

        def become_terminal_session():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            for each in ignored:
                signal.signal(each, signal.SIG_IGN)

        self.process = subprocess.Popen(
            argv,
            stdin=slave,
            stdout=slave,
            stderr=slave,
            start_new_session=True,
            preexec_fn=become_terminal_session,
        )

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)

    def read_available(self, wait):
        ready, _, _ = select.select([self.master], [], [], wait)
        if ready:
            try:
                self.output += os.read(self.master, 4096)
            except OSError:  # the slave side is gone
                return False
            return True
        return False

    def expect(self, text, anywhere=False):
        """Waits until the output so far ends with text (or, anywhere, holds
        it); fails at once where the program has ended and written all it
        will."""
        end = time.monotonic() + DEADLINE
        while not (text in self.output if anywhere else self.output.endswith(text)):
            ended = self.process.poll() is not None
            if not self.read_available(0.05) and ended:
                raise AssertionError(f"the program ended with status {self.process.returncode}"
                                     f" before writing {text!r}; it wrote: {self.output!r}")
            if time.monotonic() > end:
                raise AssertionError(f"waited for {text!r}; output so far: {self.output!r}")

    def quiet_for(self, seconds):
        """True when nothing more is written for that long."""
        before = len(self.output)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.read_available(end - time.monotonic())
        return len(self.output) == before

    def type(self, data):
        os.write(self.master, data)

    def type_slowly(self, data, gap):
        """One byte at a time, gap seconds apart, as over a slow link; the
        longest time that actually passed between two of them."""
        latest = 0.0
        last = None
        for byte in data:
            if last is not None:
                time.sleep(gap)
            os.write(self.master, bytes([byte]))
            now = time.monotonic()
            if last is not None:
                latest = max(latest, now - last)
            last = now
        return latest

    def settings(self):
        return termios.tcgetattr(self.slave)

    def wait_for_settings(self, check):
        end = time.monotonic() + DEADLINE
        while not check(self.settings()):
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended with status {self.process.returncode}"
                                     f" before setting the terminal; it wrote: {self.output!r}")
            if time.monotonic() > end:
                raise AssertionError(f"terminal settings never became as expected: {self.settings()}")
            time.sleep(0.01)

    def unread_input(self):
        count = fcntl.ioctl(self.slave, termios.TIOCINQ, struct.pack("i", 0))
        return struct.unpack("i", count)[0]

    def finish(self):
        self.process.wait(timeout=DEADLINE)
        while self.read_available(0.05):
            pass
        return self.process.returncode
