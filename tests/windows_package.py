#!/usr/bin/env python3
"""The Windows package: CPack's .zip holds the program and the README, and
nothing else; the program in it is a console .exe that needs no other file,
and, when a way to run it is given, runs the dialogue from an otherwise
empty folder.

Usage: windows_package.py CPACK BUILD_DIR README.md [-- [COMMAND...]]
With "--" the program is run, through COMMAND (Wine) if one is given.
"""

import pathlib
import subprocess
import sys
import tempfile
import unittest
import zipfile

import windows_executable

CPACK = BUILD = README = None
RUN = None

PROGRAM = "bin/calculadora.exe"
CONTENTS = {PROGRAM, "README.txt"}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = pathlib.Path(cls.scratch.name)
        config = pathlib.Path(BUILD) / "CPackConfig.cmake"
        cls.result = subprocess.run(
            [CPACK, "--config", str(config), "-B", str(cls.folder / "packages")],
            capture_output=True,
            check=False,
            timeout=300,
        )
        cls.zips = sorted((cls.folder / "packages").glob("*.zip"))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def members(self) -> dict[str, zipfile.ZipInfo]:
        """The zip's files by their path below its one top-level folder."""
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)
        self.assertEqual(len(self.zips), 1, self.zips)
        with zipfile.ZipFile(self.zips[0]) as archive:
            files = [info for info in archive.infolist() if not info.is_dir()]
        tops = {info.filename.split("/", 1)[0] for info in files}
        self.assertEqual(len(tops), 1, [info.filename for info in files])
        return {info.filename.split("/", 1)[1]: info for info in files}

    def extract(self, name: str) -> pathlib.Path:
        """One file of the zip, alone in a folder of its own."""
        info = self.members()[name]
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        target = folder / pathlib.PurePosixPath(name).name
        with zipfile.ZipFile(self.zips[0]) as archive:
            target.write_bytes(archive.read(info))
        return target

    def test_zip_holds_the_program_and_the_readme_only(self):
        self.assertEqual(set(self.members()), CONTENTS)

    def test_readme_is_the_project_readme_with_windows_line_ends(self):
        readme = self.extract("README.txt").read_bytes()
        self.assertEqual(readme, pathlib.Path(README).read_bytes().replace(b"\n", b"\r\n"))

    def test_program_is_a_console_exe_that_imports_only_system_dlls(self):
        self.assertEqual(windows_executable.problems(str(self.extract(PROGRAM))), [])

    def test_program_runs_the_dialogue_with_no_file_beside_it(self):
        if RUN is None:
            self.skipTest("no way to run a Windows program here")
        program = self.extract(PROGRAM)
        result = subprocess.run(
            RUN + [str(program)],
            input=b"5 3 7 2 9 4 2.5 4\n",
            capture_output=True,
            check=False,
            timeout=60,
            cwd=program.parent,
        )
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertIn(b"\r\nResultado Multiplicacion: 10\r\n\r\n", result.stdout)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if "--" in arguments:
        RUN = arguments[arguments.index("--") + 1 :]
        arguments = arguments[: arguments.index("--")]
    if len(arguments) != 3:
        sys.exit(__doc__)
    CPACK, BUILD, README = arguments
    unittest.main(argv=sys.argv[:1], verbosity=2)
