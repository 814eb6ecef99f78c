#!/usr/bin/env python3
"""The Windows package: CPack's .zip holds the program, LEEME.txt and
LICENSE.txt side by side, and nothing else. LICENSE.txt is the project's
LICENSE with Windows line ends. LEEME.txt, the Spanish guide, is every
section of LEEME.md, the users' page, that is for Windows users, word for
word and in its order, as plain text that Notepad shows
(tests/lib/leeme_guide.py). The program
is a stripped console .exe with the project's icon that needs no other
file and, when a way to run it is given, runs the dialogue from an
otherwise empty folder.

Usage: windows_package.py CPACK BUILD_DIR SOURCE_DIR [-- [COMMAND...]]
With "--" the program is run, through COMMAND (Wine) if one is given.
"""

import pathlib
import subprocess
import sys
import tempfile
import unittest
import zipfile

import cpack_lock
import dialogue_facts
import leeme_guide
import portable_executable
import transcript

CPACK = BUILD = SOURCE = None
RUN = None

PROGRAM = "calculadora.exe"
GUIDE = "LEEME.txt"
# Each other text in the zip, the file of the source tree it is made from,
# and what comes before that file's bytes.
TEXTS = {
    "LICENSE.txt": ("LICENSE", b""),
}

class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = pathlib.Path(cls.scratch.name)
        config = pathlib.Path(BUILD) / "CPackConfig.cmake"
        with cpack_lock.held(BUILD):
            cls.result = subprocess.run(
                [CPACK, "-G", "ZIP", "--config", str(config), "-B", str(cls.folder / "packages")],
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

    def test_zip_holds_the_program_and_its_texts_only(self):
        self.assertEqual(set(self.members()), {PROGRAM, GUIDE, *TEXTS})

    def test_texts_are_the_project_files_with_windows_line_ends(self):
        for name, (source, before) in TEXTS.items():
            with self.subTest(name):
                text = self.extract(name).read_bytes()
                expected = (pathlib.Path(SOURCE) / source).read_bytes()
                self.assertEqual(text, before + expected.replace(b"\n", b"\r\n"))

    def test_leeme_holds_every_windows_section_of_the_users_page(self):
        page = (pathlib.Path(SOURCE) / "LEEME.md").read_text(encoding="utf-8")
        data = self.extract(GUIDE).read_bytes()
        self.assertEqual(leeme_guide.section_problems(data, page, "windows"), [])

    def test_leeme_is_spanish_text_that_notepad_shows(self):
        data = self.extract(GUIDE).read_bytes()
        self.assertEqual(leeme_guide.text_problems(data), [])
        self.assertIn("CÓMO SE INICIA", leeme_guide.text(data))

    def test_program_is_a_stripped_console_exe_that_imports_only_system_dlls(self):
        program = str(self.extract(PROGRAM))
        icon = str(pathlib.Path(BUILD) / "icons" / "calculadora.ico")
        self.assertEqual(portable_executable.problems(program, stripped=True, ico=icon), [])

    def test_program_runs_the_dialogue_with_no_file_beside_it(self):
        if RUN is None:
            self.skipTest("no way to run a Windows program here")
        program = self.extract(PROGRAM)
        result = transcript.run(RUN + [str(program)], "windows",
                                input=" ".join(dialogue_facts.EXAMPLE_NUMBERS).encode() + b"\n",
                                timeout=60, cwd=program.parent)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        last_result = dialogue_facts.EXAMPLE_RESULTS[-1].encode()
        self.assertIn(b"\r\n" + last_result + b"\r\n\r\n", result.stdout)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if "--" in arguments:
        RUN = arguments[arguments.index("--") + 1 :]
        arguments = arguments[: arguments.index("--")]
    if len(arguments) != 3:
        sys.exit(__doc__)
    CPACK, BUILD, SOURCE = arguments
    unittest.main(argv=sys.argv[:1], verbosity=2)
