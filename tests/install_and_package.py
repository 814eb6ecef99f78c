#!/usr/bin/env python3
"""What an installation and the packages hold: the program and its manual
page, which man finds and groff renders without a warning.

Usage: install_and_package.py CMAKE CPACK BUILD_DIR
"""

import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

CMAKE = CPACK = BUILD = None

PROGRAM = "bin/calculadora"
MANUAL = "share/man/man1/calculadora.1"


def run(*command, **options):
    return subprocess.run(command, capture_output=True, check=False, timeout=300, **options)


class Installation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.prefix = cls.scratch.name
        cls.result = run(CMAKE, "--install", BUILD, "--prefix", cls.prefix)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_install_puts_the_program_and_its_manual(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        program = os.path.join(self.prefix, PROGRAM)
        self.assertTrue(os.access(program, os.X_OK), program)
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, MANUAL)))

    def test_installed_program_runs_the_dialogue(self):
        result = run(os.path.join(self.prefix, PROGRAM), input=b"5 3 7 2 9 4 2.5 4\n")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"Resultado Multiplicacion: 10\n", result.stdout)

    def test_man_finds_the_manual_page(self):
        result = run(
            "man", "-M", os.path.join(self.prefix, "share/man"), "-P", "cat", "calculadora",
            env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"},
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Resultado Divicion", result.stdout)

    def test_groff_renders_the_manual_without_warnings(self):
        result = run("groff", "-man", "-Tutf8", "-ww", "-z", os.path.join(self.prefix, MANUAL))
        self.assertEqual((result.returncode, result.stderr), (0, b""))


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        config = os.path.join(BUILD, "CPackConfig.cmake")
        cls.result = run(CPACK, "--config", config, "-B", cls.scratch.name)
        cls.files = os.listdir(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def package(self, suffix):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)
        found = [name for name in self.files if name.endswith(suffix)]
        self.assertEqual(len(found), 1, self.files)
        return os.path.join(self.scratch.name, found[0])

    def test_deb_holds_the_program_and_its_manual(self):
        listing = run("dpkg-deb", "--contents", self.package(".deb"))
        self.assertEqual(listing.returncode, 0, listing.stderr)
        names = [line.split()[-1] for line in listing.stdout.decode().splitlines()]
        self.assertIn("./usr/" + PROGRAM, names)
        self.assertIn("./usr/" + MANUAL, names)

    def test_tarball_holds_the_program_and_its_manual(self):
        with tarfile.open(self.package(".tar.gz")) as archive:
            names = {name.split("/", 1)[1] for name in archive.getnames() if "/" in name}
        self.assertIn(PROGRAM, names)
        self.assertIn(MANUAL, names)


if __name__ == "__main__":
    CMAKE, CPACK, BUILD = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
