#!/usr/bin/env python3
"""The Windows package: CPack's .zip holds the program, LEEME.txt and
LICENSE.txt side by side, and nothing else. The two texts are the
project's packaging/windows/LEEME.txt and LICENSE with Windows line ends;
LEEME.txt, the Spanish guide, is UTF-8 with a byte-order mark, so that
Notepad shows its accents, in lines that fit a Notepad window. The program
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

import dialogue_facts
import portable_executable

CPACK = BUILD = SOURCE = None
RUN = None

PROGRAM = "calculadora.exe"
# Each text in the zip, the file of the source tree it is made from, and
# what comes before that file's bytes.
TEXTS = {
    "LEEME.txt": ("packaging/windows/LEEME.txt", b"\xef\xbb\xbf"),
    "LICENSE.txt": ("LICENSE", b""),
}
BYTE_ORDER_MARK = b"\xef\xbb\xbf"
# Characters in a line of LEEME.txt, which Notepad shows without scrolling.
LINE_WIDTH = 72


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = pathlib.Path(cls.scratch.name)
        config = pathlib.Path(BUILD) / "CPackConfig.cmake"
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
        self.assertEqual(set(self.members()), {PROGRAM, *TEXTS})

    def test_texts_are_the_project_files_with_windows_line_ends(self):
        for name, (source, before) in TEXTS.items():
            with self.subTest(name):
                text = self.extract(name).read_bytes()
                expected = (pathlib.Path(SOURCE) / source).read_bytes()
                self.assertEqual(text, before + expected.replace(b"\n", b"\r\n"))

    def test_leeme_is_spanish_text_that_notepad_shows(self):
        data = self.extract("LEEME.txt").read_bytes()
        self.assertTrue(data.startswith(BYTE_ORDER_MARK), data[:8])
        text = data[len(BYTE_ORDER_MARK) :].decode("utf-8")
        self.assertTrue(text.endswith("\r\n"), text[-20:])
        lines = text[:-2].split("\r\n")
        for number, line in enumerate(lines, 1):
            with self.subTest(line=number):
                self.assertNotIn("\n", line)
                self.assertNotIn("\r", line)
                self.assertNotIn("\t", line)
                self.assertLessEqual(len(line), LINE_WIDTH, line)
        # Written with its accents, not in plain ASCII.
        for word in ("número", "división", "CÓMO SE INICIA"):
            self.assertIn(word, text)

    def test_program_is_a_stripped_console_exe_that_imports_only_system_dlls(self):
        program = str(self.extract(PROGRAM))
        icon = str(pathlib.Path(BUILD) / "icons" / "calculadora.ico")
        self.assertEqual(portable_executable.problems(program, stripped=True, ico=icon), [])

    def test_program_runs_the_dialogue_with_no_file_beside_it(self):
        if RUN is None:
            self.skipTest("no way to run a Windows program here")
        program = self.extract(PROGRAM)
        result = subprocess.run(
            RUN + [str(program)],
            input=" ".join(dialogue_facts.EXAMPLE_NUMBERS).encode() + b"\n",
            capture_output=True,
            check=False,
            timeout=60,
            cwd=program.parent,
        )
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
