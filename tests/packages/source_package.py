#!/usr/bin/env python3
"""The source package, as the source workflow makes it from a clone: it
holds exactly the committed files, below one folder NAME-VERSION/; and
unpacked where there is no git and no clone, the README's set-up builds
and tests as in a clone: the local workflow builds a calculator that
runs the example dialogue, linked statically, and the dev workflow's suite
passes. Nothing
there may run git: a git first in PATH that only records its call fails
the test.

Usage: source_package.py NAME-VERSION
"""

import os
import pathlib
import subprocess
import sys
import tarfile
import tempfile
import unittest

import committed_tree
import transcript

FOLDER = None
EXAMPLE = committed_tree.SOURCE / "tests" / "transcripts" / "example_one_per_line.in"


def run(command, cwd, **options):
    return subprocess.run(
        command, cwd=cwd, capture_output=True, text=True, check=False, timeout=1200, **options
    )


class SourcePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        revision = committed_tree.commit()
        cls.scratch = tempfile.TemporaryDirectory(prefix="calculadora-source-")
        scratch = pathlib.Path(cls.scratch.name)
        clone = committed_tree.clone(revision, scratch / "clone")
        cls.files = set(
            committed_tree.git("ls-tree", "-r", "--name-only", "HEAD", cwd=clone).splitlines()
        )
        cls.clone = clone
        cls.made = run(["cmake", "--workflow", "--preset", "source"], clone)
        cls.package = clone / "build" / "source" / "packages" / f"{FOLDER}.tar.gz"
        cls.unpacked = scratch / "unpacked"

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.assertEqual(self.made.returncode, 0, self.made.stdout + self.made.stderr)

    def members(self) -> list[tarfile.TarInfo]:
        with tarfile.open(self.package) as archive:
            return archive.getmembers()

    def test_holds_the_committed_files(self):
        members = self.members()
        files = {m.name for m in members if not m.isdir()}
        self.assertEqual(files, {f"{FOLDER}/{name}" for name in self.files})
        for member in members:
            with self.subTest(member=member.name):
                self.assertTrue(member.name == FOLDER or member.name.startswith(f"{FOLDER}/"))
                self.assertTrue(member.isdir() or member.isfile(), "only folders and files")
                self.assertEqual((member.uid, member.gid), (0, 0))
                self.assertIn(member.mode, (0o644, 0o755))

    def test_made_again_in_the_same_folder(self):
        """A second run beside the first package and its SHA256SUMS makes
        the same bytes and keeps one line for them."""
        first = self.package.read_bytes()
        again = run(["cmake", "--workflow", "--preset", "source"], self.clone)
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertEqual(self.package.read_bytes(), first)
        sums = (self.package.parent / "SHA256SUMS").read_text().splitlines()
        self.assertEqual([line.split("  ")[1] for line in sums], [self.package.name])

    def test_builds_and_tests_without_git(self):
        self.unpacked.mkdir()
        result = run(["tar", "-xzf", str(self.package)], self.unpacked)
        self.assertEqual(result.returncode, 0, result.stderr)
        tree = self.unpacked / FOLDER
        self.assertFalse((tree / ".git").exists())
        # A git that fails and leaves a note, first in PATH; and no clone
        # above the tree for a real one to find.
        trap = self.unpacked / "no-git"
        trap.mkdir()
        calls = self.unpacked / "git-calls"
        (trap / "git").write_text(f'#!/bin/sh\necho "git $*" >>"{calls}"\nexit 1\n')
        (trap / "git").chmod(0o755)
        environment = dict(os.environ)
        environment["PATH"] = f"{trap}{os.pathsep}{environment['PATH']}"
        environment["GIT_CEILING_DIRECTORIES"] = str(self.unpacked)

        for workflow in ("local", "dev"):
            with self.subTest(workflow=workflow):
                result = run(["cmake", "--workflow", "--preset", workflow], tree, env=environment)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        program = tree / "build" / "local" / "calculadora"
        result = subprocess.run(
            [str(program)], input=EXAMPLE.read_bytes(), capture_output=True, check=False, timeout=60
        )
        expected = transcript.expected_output(EXAMPLE, "linux")
        self.assertEqual(transcript.check(result, expected, "linux", EXAMPLE.stem), [])
        # The README's build, the one a new user starts: static, as it says.
        dynamic = run(["readelf", "--dynamic", str(program)], tree,
                      env={**os.environ, "LC_ALL": "C"})
        self.assertIn("no dynamic section", dynamic.stdout, f"{program} is not static")
        self.assertFalse(calls.exists(), calls.read_text() if calls.exists() else "")


if __name__ == "__main__":
    FOLDER = sys.argv.pop(1)
    unittest.main(verbosity=2)
