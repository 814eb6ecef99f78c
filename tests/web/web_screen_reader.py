#!/usr/bin/env python3
"""The web page with a screen reader: Orca, in Chromium or Firefox ESR, on
an X display, a D-Bus session and an accessibility bus of the test's own
(Xvfb, dbus-daemon, at-spi-bus-launcher), with HOME and the XDG folders
in a temporary folder. Keys go through X (xdotool) at a person's speed,
each once Orca has said what the page answered to the one before; what
Orca says is the SPEECH OUTPUT of its debug log.

The browser shows the page alone, with no address bar that keys could
reach (Chromium's --app, Firefox's --kiosk), and reaches nothing but the
loopback (a proxy on a closed port; Chromium's host rules). Orca does not
start beside another Orca of the same user, and the test never ends one
(it may be the user's own): it waits for it to end.

A whole dialogue: the example's eight numbers, the seventh first typed
with a comma and put right once the page has said how decimals are
written; the pause, a key (Enter: a letter is Orca's own in the browse
mode it takes at the dialogue), "Empezar de nuevo" pressed with Enter and
one more number. It fails where Orca does not say each prompt and each
result of the dialogue once and in order, reads the dialogue again,
spells the separator out, names the dialogue other than when it takes
the focus, does not say the comma's hint once, or does not announce the
field in focus mode, and then the first prompts, when the second run
begins.

Orca on a busy machine now and then misses a moment of the page (a key
typed as it still takes in the page, a live region's line it drops), so
a whole session that fails (or whose desktop loses its display) is run
again in a new desktop, up to four in all, and the test fails where all
do: a fault of the page fails every session.

Usage: web_screen_reader.py chromium|firefox PAGE_FOLDER TRANSCRIPTS
"""

import argparse
import contextlib
import json
import os
import pathlib
import pty
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

import dialogue_facts
import failure_report
import prerequisite
import web_engines

# How long Orca may take to say what the page answered to a key.
ANSWER_TIMEOUT = 15
# How long after it takes the field as its focus Orca may take to announce
# it, which it does at once where it does.
ANNOUNCING = 5
STARTUP_TIMEOUT = 120  # a browser with accessibility on, on a busy two-core machine
# Orcas a desktop starts before its session fails (OrcaDidNotStart).
ORCA_STARTS = 3
# How long the test, whole, waits for other Orcas to end: the other
# test's sessions take well under two minutes.
OTHER_ORCA_TIMEOUT = 180
WAITING_UNTIL = time.monotonic() + OTHER_ORCA_TIMEOUT
# The name one Orca test at a time holds, in the abstract socket names that
# a Debian root (a chroot) shares with this machine, and that the kernel
# frees when its holder ends, however it ends: two tests that start at one
# moment cannot both start Orca, which would then end both.
# A test takes the gate before it waits for the lock, and leaves it once
# it has the lock: the next test of the one that ends waits at the gate,
# behind the one already waiting, so that neither of two suites beside
# each other waits out the other's tests one after another.
ORCA_TEST_LOCK = "\0calculadora-orca-test"
ORCA_TEST_GATE = "\0calculadora-orca-test-gate"
# Sessions a test may take: the first, and three more after one that fails.
SESSIONS = 4
# Between two keys a person types.
KEY_DELAY_MS = 150
# A person hears the field, its prompt and its help out before the first
# key, some five seconds of speech; Firefox, just started, has a second
# page for a moment (longer on a busy machine), and Orca 48 drops what the
# log says while it cannot tell which page is in view.
LISTENING = 5
COMMA_HINT = "La calculadora lee los decimales con punto"
# Said once the program has ended, and by the field, each time it takes the focus.
ENDED = "El programa ha terminado."
FIELD = "Número: entry"
FOCUS_MODE = "Focus mode"
# Orca's log where it takes the field as its focus (Orca 43 and 48).
FIELD_FOCUSED = re.compile(r"locus ?of ?focus.* to \[entry \| Número:\]", re.IGNORECASE)
# Orca's log where, having taken in a page before the page gave the field
# the focus, it says the line it stands at instead of reading the page
# through, and where it has done with that event.
LINE_ON_LOAD = "WEB: Not doing SayAll due to sayAllOnLoad being False"
EVENT_DONE = "TOTAL PROCESSING TIME"
AGAIN = "Empezar de nuevo"
# An entry of Orca's debug log begins with its time.
LOG_ENTRY = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - ", re.MULTILINE)
# Then what is said, in quotes, and the voice as a Python dict: flat in
# Orca 43 (Debian 12), with dicts inside it in 48 (Debian 13).
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)' ?\{.*\}\s*$", re.DOTALL)
# What Orca names a hyphen when it spells one.
SPELLED_HYPHEN = re.compile(r"^\s*(-|dash|minus|hyphen)\s*$")


def lines_of(transcript: pathlib.Path) -> list[str]:
    """The lines the program writes in the session, as spoken: without
    their trailing spaces, blank lines and the separator."""
    lines = [line.rstrip() for line in transcript.read_text().splitlines()]
    return [line for line in lines if line and set(line) != {"-"}]


class OrcaDidNotStart(Exception):
    """Orca, started in a desktop, never said it was on."""


class Desktop:
    """Xvfb, a D-Bus session bus, the accessibility bus and Orca, each
    process in a group of its own that close() ends."""

    def __init__(self, folder: pathlib.Path):
        # Before anything starts: a desktop kept waiting loses its buses.
        self.lock = take_lock()
        self.folder = folder
        self.groups = []
        self.speech_log = folder / "orca.log"
        # Orca writes its debug log line by line to a terminal alone; the test
        # keeps the terminal open too, so that it can be read before Orca opens it.
        self.log_reader, self.log_writer = pty.openpty()
        tty.setraw(self.log_writer)
        self.said = []
        self.field_focused = None  # when Orca first took the field as its focus
        self.line_on_load = set()  # where in self.said Orca said the line it found the page at
        threading.Thread(target=self.read_log, daemon=True).start()
        self.display = web_engines.Display()
        home = folder / "home"
        runtime = folder / "runtime"
        for place in (home, runtime):
            place.mkdir(mode=0o700)
        # Speech goes to libao's null driver: the desktop has no sound
        # server, and speech-dispatcher 0.12 (Debian 13), whose modules
        # hand it their audio, stops answering Orca where it has none.
        (home / ".libao").write_text("default_driver=null\n")
        (home / ".config/speech-dispatcher").mkdir(parents=True)
        (home / ".config/speech-dispatcher/speechd.conf").write_text('AudioOutputMethod "libao"\n')
        # Orca reads a page just loaded through (Say All) where it takes it in
        # before the page has given the field the focus, as on a busy machine,
        # and leaves its focus at the page's end, away from the field (and its
        # focus mode): it says the line it is at instead, which is not counted.
        (home / ".local/share/orca").mkdir(parents=True)
        (home / ".local/share/orca/user-settings.conf").write_text(json.dumps(
            {"general": {"sayAllOnLoad": False}, "pronunciations": {}, "keybindings": {},
             "profiles": {"default": {"profile": ["Default", "default"]}}}))
        environment = dict(self.display.environment, HOME=str(home), XDG_RUNTIME_DIR=str(runtime),
                           XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
                           XDG_DATA_HOME=str(home / ".local/share"), LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for variable in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "SESSION_MANAGER",
                         "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"):
            environment.pop(variable, None)
        environment["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus(environment)
        self.environment = environment
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi.log")
        self.start_orca()

    def start_orca(self):
        """Orca, once no other Orca of this user runs: Orca does not start
        beside another, and the test does not end one (--replace), which
        may be the user's own screen reader. An Orca that ends as it starts
        (on a busy machine, where the accessibility bus is slow to answer:
        "cannot connect to the Desktop") is started again, however long
        the test has waited for other Orcas; one that never starts ends
        the desktop (OrcaDidNotStart), and the session is run again in a
        new one."""
        for attempt in range(1, ORCA_STARTS + 1):
            while other_orcas():
                if time.monotonic() > WAITING_UNTIL:
                    self.close()
                    prerequisite.missing(f"another Orca of this user runs (pid {' '.join(other_orcas())})")
                time.sleep(1)
            orca = self.start(["orca", "--debug-file", os.ttyname(self.log_writer)], "orca.out")
            if self.wait_for_speech(lambda said: any("Screen reader on" in s for s in said) or
                                    orca.poll() is not None, STARTUP_TIMEOUT) and orca.poll() is None:
                return
            if orca.poll() is None or attempt == ORCA_STARTS:
                self.close()
                raise OrcaDidNotStart(self.tail("orca.out").strip())
            self.groups.remove(orca)
            time.sleep(attempt)


    def start_bus(self, environment: dict) -> str:
        reader, writer = os.pipe()
        process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={writer}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=[writer], env=environment, start_new_session=True,
        )
        self.groups.append(process)
        os.close(writer)
        address = b""
        while not address.endswith(b"\n") and select.select([reader], [], [], STARTUP_TIMEOUT)[0]:
            chunk = os.read(reader, 256)
            if not chunk:
                break
            address += chunk
        os.close(reader)
        if not address.strip():
            self.close()
            prerequisite.missing("dbus-daemon gave no session bus")
        return address.strip().decode()

    def start(self, command: list[str], log_name: str, environment: dict | None = None):
        output = open(self.folder / log_name, "w")
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                   env=environment or self.environment, start_new_session=True)
        output.close()
        self.groups.append(process)
        return process

    def tail(self, log_name: str) -> str:
        path = self.folder / log_name
        return path.read_text(errors="replace")[-1500:] if path.exists() else ""

    def read_log(self):
        """Keeps what Orca says, an utterance an item of self.said, as its log comes."""
        pending = ""
        reading_line = False
        with open(self.speech_log, "wb") as copy:
            while True:
                try:
                    chunk = os.read(self.log_reader, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    return
                copy.write(chunk)
                pending += chunk.decode(errors="replace")
                *entries, pending = LOG_ENTRY.split(pending)
                for entry in entries:
                    line = entry.partition("\n")[0]
                    if self.field_focused is None and FIELD_FOCUSED.search(line):
                        self.field_focused = time.monotonic()
                    reading_line = reading_line or line.startswith(LINE_ON_LOAD)
                    if entry.startswith("SPEECH OUTPUT: "):
                        match = SPOKEN.match(entry)
                        if reading_line:
                            self.line_on_load.add(len(self.said))
                        self.said.append(match.group(1) if match else entry)
                    reading_line = reading_line and EVENT_DONE not in entry

    def speech(self) -> list[str]:
        """Everything Orca has said so far, one utterance an item."""
        return list(self.said)

    def wait_for_speech(self, condition, timeout: float = ANSWER_TIMEOUT) -> bool:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition(self.speech()):
                return True
            time.sleep(0.05)
        return condition(self.speech())

    def wait_for_field(self) -> bool:
        """Whether Orca announces the field once the page has given it the
        focus. Orca 43, handed the page's load and the field's focus at one
        moment, may take the field in silently first and then find the
        focus already there: then a person asks it where the focus is
        (Where Am I, the keypad's Enter)."""
        deadline = time.monotonic() + STARTUP_TIMEOUT
        while time.monotonic() < deadline:
            if any(FIELD in s for s in self.speech()):
                return True
            if self.field_focused is not None and time.monotonic() > self.field_focused + ANNOUNCING:
                self.key("KP_Enter")
                return self.wait_for_speech(lambda said: any(FIELD in s for s in said))
            time.sleep(0.05)
        return False

    def xdotool(self, *arguments: str):
        done = subprocess.run(["xdotool", *arguments], env=self.environment, timeout=60,
                              stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode:
            status = self.display.process.poll() if self.display.process else "closed"
            raise subprocess.SubprocessError(
                f"xdotool {arguments[0]} on {self.environment['DISPLAY']} (Xvfb: "
                f"{'running' if status is None else f'ended, {status}'}): {done.stderr.strip()}")

    def type(self, text: str):
        self.xdotool("type", "--delay", str(KEY_DELAY_MS), text)

    def key(self, *names: str):
        for name in names:
            self.xdotool("key", name)
            time.sleep(KEY_DELAY_MS / 1000)

    def close(self):
        for process in reversed(self.groups):
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.groups = []
        # What Orca and the buses started on their own and left behind
        # (speech-dispatcher, started with --spawn, leaves its session):
        # every process that runs from this desktop's folder.
        for process in pathlib.Path("/proc").glob("[0-9]*"):
            with contextlib.suppress(OSError):
                if str(self.folder).encode() in (process / "cmdline").read_bytes():
                    os.kill(int(process.name), signal.SIGKILL)
        # The document portal that GTK starts mounts its FUSE folder there.
        for line in pathlib.Path("/proc/mounts").read_text().splitlines():
            point = line.split()[1]
            if point.startswith(f"{self.folder}/"):
                subprocess.run(["umount", "--lazy", point], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=30, check=False)
        self.display.close()
        os.close(self.log_writer)
        with contextlib.suppress(OSError):
            os.close(self.log_reader)
        self.lock.close()  # once this desktop's Orca has ended


def take_lock() -> socket.socket:
    gate = bound(ORCA_TEST_GATE)
    lock = bound(ORCA_TEST_LOCK)
    gate.close()
    return lock


def bound(name: str) -> socket.socket:
    """A socket bound to the abstract NAME, once no one else holds it."""
    holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    while True:
        try:
            holder.bind(name)
            return holder
        except OSError:
            if time.monotonic() > WAITING_UNTIL:
                prerequisite.missing("another Orca test of this machine runs")
            time.sleep(0.2)


def other_orcas() -> list[str]:
    """The process ids of the Orcas of this user, as Orca itself finds them."""
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], stdout=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, text=True, timeout=30)
    return found.stdout.split()


def start_browser(desktop: Desktop, engine: str, url: str):
    """The browser, in a window of its own on the display, with the page and
    no address bar to type into, and every address but the loopback's
    refused."""
    profile = desktop.folder / engine
    profile.mkdir()
    if engine == "chromium":
        # Its offer to translate a page in Spanish, an alert Orca would read.
        (profile / "Default").mkdir()
        (profile / "Default/Preferences").write_text(json.dumps({"translate": {"enabled": False}}))
        chromium = web_engines.tool("chromium", "chromium")
        command = [
            chromium, f"--user-data-dir={profile}", "--force-renderer-accessibility", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--password-store=basic",
            "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            "--window-position=0,0", "--window-size=1200,900", f"--app={url}",
        ]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        return desktop.start(command, "browser.log", dict(desktop.environment, ACCESSIBILITY_ENABLED="1"))
    firefox = web_engines.tool("firefox-esr", "firefox-esr")
    preferences = dict(web_engines.FIREFOX_PREFERENCES)
    preferences.pop("marionette.port")
    preferences["browser.aboutwelcome.enabled"] = False
    (profile / "user.js").write_text(
        "".join(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n" for k, v in preferences.items()))
    return desktop.start([firefox, "--kiosk", "--no-remote", "--profile", str(profile), url], "browser.log",
                         dict(desktop.environment, MOZ_CRASHREPORTER_DISABLE="1", GNOME_ACCESSIBILITY="1"))


def said_after(desktop: Desktop, start: int, needle: str, timeout: float = ANSWER_TIMEOUT) -> bool:
    return said_all_after(desktop, start, needle, timeout=timeout)


def said_all_after(desktop: Desktop, start: int, *needles: str, timeout: float = ANSWER_TIMEOUT) -> bool:
    """Whether Orca, from utterance start on, says each of the needles in time."""
    return desktop.wait_for_speech(lambda said: all(any(n in s for s in said[start:]) for n in needles), timeout)


def dialogue(desktop: Desktop, numbers: list[str], expected: list[str], failures: list[str]) -> int:
    """Types each number once Orca has said the prompt for it; the index in
    the speech where the pause was said, or -1 where it was not."""
    prompts = [line for line in expected if line.startswith("Ingresa")]
    start = 0
    for position, (number, prompt) in enumerate(zip(numbers, prompts)):
        if not said_after(desktop, start, prompt):
            failures.append(f"before number {position + 1}: Orca did not say {prompt!r}: {desktop.speech()[start:]}")
            return -1
        start = len(desktop.speech())
        if number == "2.5":
            desktop.type("2,5")
            if not said_after(desktop, start, COMMA_HINT):
                failures.append(f"after 2,5 was typed, Orca did not say {COMMA_HINT!r}")
            desktop.key("BackSpace", "BackSpace", "BackSpace")
        desktop.type(number)
        desktop.key("Return")
    pause = dialogue_facts.PAUSE_PROMPT.rstrip()
    if not said_after(desktop, start, pause):
        failures.append(f"Orca did not say {pause!r}")
        return -1
    return len(desktop.speech())


def check(engine: str, folder: pathlib.Path, transcripts: pathlib.Path, session: int) -> list[str]:
    numbers = transcripts.joinpath("example_one_per_line.in").read_text().split()
    expected = lines_of(transcripts / "example_one_per_line.out")
    failures = []
    with tempfile.TemporaryDirectory(prefix="calculadora-orca-") as temporary:
        desktop = Desktop(pathlib.Path(temporary))
        try:
            started = time.monotonic()
            start_browser(desktop, engine, (folder / "index.html").as_uri())
            if not desktop.wait_for_field():
                failures.append(f"Orca never announced the field: {desktop.speech()[-10:]}")
                return failures
            time.sleep(LISTENING)
            pause_at = dialogue(desktop, numbers, expected, failures)
            if pause_at >= 0:
                second_run(desktop, folder, pause_at, numbers, expected, failures)
            print(f"{engine}: {time.monotonic() - started:.1f} s, Orca said:")
            for utterance in desktop.speech():
                print(f"  {utterance!r}")
        finally:
            desktop.close()
            if failures or sys.exc_info()[0]:  # kept beside the test, for what led to them
                kept = pathlib.Path.cwd() / f"orca-{engine}-{session}.log"
                kept.write_bytes(desktop.speech_log.read_bytes())
                print(f"Orca's log: {kept}")
    return failures


def second_run(desktop: Desktop, folder: pathlib.Path, pause_at: int, numbers: list[str], expected: list[str],
               failures: list[str]):
    """The key at the pause (Enter: Orca takes a letter for its own at the
    dialogue, in browse mode), "Empezar de nuevo" with Enter, and the
    first number of a second run."""
    desktop.key("Return")
    if not said_all_after(desktop, pause_at, ENDED, AGAIN):
        failures.append(f"after the key at the pause, Orca did not say {ENDED!r} and {AGAIN!r}: "
                        f"{desktop.speech()[pause_at:]}")
        return
    time.sleep(1)
    first = desktop.speech()
    failures += heard([u for i, u in enumerate(first) if i not in desktop.line_on_load], expected, folder)
    desktop.key("Return")
    if not said_all_after(desktop, len(first), FIELD, FOCUS_MODE):
        failures.append(f"on the second run Orca did not say {FIELD!r} in {FOCUS_MODE!r}: "
                        f"{desktop.speech()[len(first):]}")
        return
    if not said_after(desktop, len(first), expected[0]):
        failures.append(f"on the second run Orca did not say {expected[0]!r}")
    desktop.type(numbers[0])
    desktop.key("Return")
    if not said_after(desktop, len(first), expected[1]):
        failures.append(f"on the second run, after {numbers[0]}, Orca did not say {expected[1]!r}")
    time.sleep(1)
    found = dialogue_lines(desktop.speech()[len(first):], expected)
    if found != expected[:2]:
        failures.append(f"on the second run Orca said the dialogue's lines as {found}, not {expected[:2]}")


def dialogue_lines(said: list[str], expected: list[str]) -> list[str]:
    """Each line of the dialogue in what Orca said, as often as it said it."""
    pattern = re.compile("|".join(re.escape(line) for line in sorted(set(expected), key=len, reverse=True)))
    return [match.group(0) for utterance in said for match in pattern.finditer(utterance)]


def dialogue_label(folder: pathlib.Path) -> str:
    """The dialogue's name for a screen reader, as the page gives it."""
    page = (folder / "index.html").read_text()
    return re.search(r'id="dialogue"[^>]*aria-label="([^"]*)"', page).group(1)


def heard(said: list[str], expected: list[str], folder: pathlib.Path) -> list[str]:
    """What is wrong with what Orca said of the first run: each line of the
    dialogue once and in order, no hyphen spelled out, the hint and the
    end once each."""
    failures = []
    found = dialogue_lines(said, expected)
    if found != expected:
        failures.append(f"Orca said the dialogue's lines as {found}, not once each in order: {expected}")
    hyphens = sum(bool(SPELLED_HYPHEN.match(utterance)) for utterance in said)
    if hyphens or any("---" in utterance for utterance in said):
        failures.append(f"Orca spelled out the separator ({hyphens} hyphens alone, or a line of them)")
    label = dialogue_label(folder)
    named = [u for u in said if u.startswith(label) and u[len(label):].strip(" .") in ("", "log", "log clickable")]
    if len(named) != 1:
        failures.append(f"Orca named the dialogue {len(named)} times, not once (when it takes the focus): {named}")
    hints = sum(COMMA_HINT in utterance for utterance in said)
    if hints != 1:
        failures.append(f"Orca said the comma's hint {hints} times, not once")
    ends = sum(ENDED in utterance for utterance in said)
    if ends != 1:
        failures.append(f"Orca said {ENDED!r} {ends} times, not once")
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("engine", choices=["chromium", "firefox"])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("transcripts", type=pathlib.Path)
    arguments = parser.parse_args()
    prerequisite.programs(("orca", "orca"), ("xdotool", "xdotool"), ("dbus-daemon", "dbus"),
                          ("Xvfb", "xvfb"))
    if not pathlib.Path("/usr/libexec/at-spi-bus-launcher").exists():
        prerequisite.missing("/usr/libexec/at-spi-bus-launcher not found (Debian package at-spi2-core)")
    not_started = 0
    for session in range(1, SESSIONS + 1):
        try:
            failures = check(arguments.engine, arguments.folder.resolve(), arguments.transcripts, session)
        except OrcaDidNotStart as error:
            failures = [f"Orca did not start: {error}"]
            not_started += 1
        except (subprocess.SubprocessError, OSError) as error:
            failures = [f"the session ended: {error}"]
        if not failures:
            break
        print(f"session {session} of {SESSIONS} failed:", *failures, sep="\n  ")
    if not_started == SESSIONS:
        prerequisite.missing(failures[0])
    return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
