#!/usr/bin/env python3
"""No test sees the release's secrets, the environment variables from which
the signing scripts take the release key and the Windows certificate
(cmake/scripts/release_key.cmake, cmake/cpack/authenticode.cmake), so that
a release made with them exported signs its own packages and nothing a
test makes, and hands the password to no program a test starts.

- Every test of this build tree, as ctest lists them (--show-only=json-v1),
  ends its environment's modifications with each of those variables unset;
  a later reset, set or append gives the test the release's value back.
- The tests that sign, run by ctest from a copy of this tree's test files
  (so that its logs are not the running suite's) with canaries exported: a
  throwaway key as CALCULADORA_SIGNING_KEY in the keyring of GNUPGHOME, and a throwaway code-signing certificate and its
  password. They pass, and no process they start, sampled in /proc while
  they run (this test is their subreaper, so none escapes by its parent
  ending), has a canary in its environment.

Usage: release_secrets.py BUILD_DIR SOURCE_DIR TESTS
TESTS is a regular expression of the tests run with the canaries.
"""

import ctypes
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import prerequisite
from certificate_authority import Authority
from signing_keys import Keyring

BUILD = SOURCE = TESTS = None
TIMEOUT = 600
READERS = ("cmake/scripts/release_key.cmake", "cmake/cpack/authenticode.cmake")
PR_SET_CHILD_SUBREAPER = 36


def secrets() -> set[str]:
    """The CALCULADORA_ variables that the signing scripts read."""
    names = set()
    for reader in READERS:
        text = (pathlib.Path(SOURCE) / reader).read_text()
        names.update(re.findall(r"(?<![A-Z_])CALCULADORA_[A-Z0-9_]+", text))
    return names


def final_state(modifications: list[str], name: str):
    """What ENVIRONMENT_MODIFICATION leaves of NAME: the last operation on
    it, "unset" or another, or None where none touches it."""
    state = None
    for modification in modifications:
        variable, _, operation = modification.partition("=")
        if variable == name:
            state = operation.partition(":")[0]
    return state


def descendants(root: int) -> list[int]:
    """The processes below ROOT. Each process's list of its children in
    /proc is read, where the kernel keeps one: reading the parent of every
    process of the machine instead, at the sampler's pace, takes most of a
    processor."""
    if not os.path.exists(f"/proc/{root}/task/{root}/children"):
        return descendants_by_parent(root)
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                children = pathlib.Path(f"/proc/{pid}/task/{task}/children").read_text()
            except OSError:
                continue
            for child in map(int, children.split()):
                if child not in found:
                    found.append(child)
                    pending.append(child)
    return found


def descendants_by_parent(root: int) -> list[int]:
    """The processes below ROOT, from the parent of every process."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
            except OSError:
                continue
            # The command's name, in parentheses, may hold spaces.
            parents[int(entry)] = int(stat.rpartition(")")[2].split()[1])
    below, found = {root}, []
    changed = True
    while changed:
        changed = False
        for pid, parent in parents.items():
            if parent in below and pid not in below:
                below.add(pid)
                found.append(pid)
                changed = True
    return found


class Sampler(threading.Thread):
    """Reads the environment of every process below this one until
    stopped, and keeps those where a variable holds one of VALUES (a test
    that signs may give its own key by the same names). A process with
    OWN_COMMAND as its command line is ctest, which has the values, or a
    copy of it forked for a test and not yet replaced by the test's
    program: on a busy machine the sampler reads such copies."""

    def __init__(self, values: list[str], own_command: list[str]):
        super().__init__(daemon=True)
        self.values = [value.encode() for value in values]
        self.own_command = b"".join(word.encode() + b"\0" for word in own_command)
        self.seen = set()
        self.found = {}
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            for pid in descendants(os.getpid()):
                try:
                    environ = pathlib.Path(f"/proc/{pid}/environ").read_bytes()
                    command = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes()
                except OSError:
                    continue
                if command == self.own_command:
                    continue
                self.seen.add(pid)
                for entry in environ.split(b"\0"):
                    if any(value in entry for value in self.values):
                        shown = command.replace(b"\0", b" ").decode(errors="replace")
                        self.found[pid] = (shown[:200], entry.partition(b"=")[0].decode())
            self.done.wait(0.005)


class ReleaseSecrets(unittest.TestCase):
    def test_every_test_has_them_unset(self):
        listing = subprocess.run(["ctest", "--test-dir", BUILD, "--show-only=json-v1"],
                                 capture_output=True, text=True, check=True, timeout=TIMEOUT)
        tests = json.loads(listing.stdout)["tests"]
        self.assertTrue(tests)
        names = secrets()
        # The key, the certificate and its password, whatever else is added.
        self.assertGreaterEqual(len(names), 3, names)
        for test in tests:
            properties = {item["name"]: item["value"] for item in test.get("properties", [])}
            modifications = properties.get("ENVIRONMENT_MODIFICATION", [])
            for name in sorted(names):
                with self.subTest(test=test["name"], variable=name):
                    self.assertEqual(final_state(modifications, name), "unset")

    def test_no_process_of_a_signing_test_sees_the_canaries(self):
        prerequisite.programs(("gpg", "gnupg"), ("openssl", "openssl"))
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        folder = pathlib.Path(scratch.name)
        canary_keys = Keyring(folder / "canary-keys", "canary release key")
        self.addCleanup(canary_keys.close)
        certificate = Authority(folder / "canary-authority", "canary authority").code_signing(
            "canary signer", "canary password 5Tq")
        canaries = {
            "CALCULADORA_SIGNING_KEY": canary_keys.fingerprint,
            "CALCULADORA_WINDOWS_CERTIFICATE": str(certificate),
            "CALCULADORA_WINDOWS_CERTIFICATE_PASSWORD": "canary password 5Tq",
        }
        self.assertEqual(set(canaries), secrets())

        # The test files alone, in a tree of their own.
        tree = folder / "tree"
        for testfile in pathlib.Path(BUILD).rglob("CTestTestfile.cmake"):
            copy = tree / testfile.relative_to(BUILD)
            copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(testfile, copy)
        temporary = folder / "tmp"
        temporary.mkdir()

        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        command = ["ctest", "--test-dir", str(tree), "-R", TESTS, "-FA", ".*", "--output-on-failure"]
        sampler = Sampler(list(canaries.values()), command)
        sampler.start()
        ctest = subprocess.Popen(
            command,
            env={**canary_keys.environment, **canaries, "TMPDIR": str(temporary)},
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        )
        try:
            output, _ = ctest.communicate(timeout=TIMEOUT)
        finally:
            ctest.kill()
            sampler.done.set()
            sampler.join()
        if "No tests were found" in output:
            self.skipTest("no test of this build signs")
        self.assertEqual(ctest.returncode, 0, output)
        self.assertRegex(output, r"100% tests passed, 0 tests failed out of [1-9]")
        self.assertTrue(sampler.seen - {ctest.pid}, "no process of the tests was sampled")
        found = "\n".join(f"{pid}, {name}: {shown}" for pid, (shown, name) in sampler.found.items())
        self.assertFalse(found, f"processes with a canary in their environment:\n{found}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    BUILD, SOURCE, TESTS = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
