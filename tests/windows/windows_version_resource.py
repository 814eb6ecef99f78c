#!/usr/bin/env python3
"""The version resource of calculadora.exe, which Explorer shows under
Properties, Details: the file and product versions (the numeric ones and
the texts) are the project's version and the description is the project's
Spanish one (VERSION and DESCRIPTION, as project() in CMakeLists.txt gives
them), the copyright is the copyright line of LICENSE, the file name is
the program's, whatever the resource script says; and the texts are in a
Spanish string table that the translation block names. Every text is also
the one that the resource script, calculadora.rc.in, gives.

Usage: windows_version_resource.py PROGRAM.exe VERSION DESCRIPTION LICENSE RC_IN
"""

import pathlib
import re
import sys
import unittest

import prerequisite

pefile = prerequisite.module("pefile", "python3-pefile")

PROGRAM = VERSION = DESCRIPTION = LICENSE = RESOURCE_SCRIPT = None

SPANISH = 0x0C0A  # Spanish (Spain)
WINDOWS_LATIN_1 = 1252


def copyright_line(licence: pathlib.Path) -> str:
    return next(line for line in licence.read_text().splitlines() if line.startswith("Copyright"))


def expected_texts() -> dict[str, str]:
    """The string table as the resource script writes it, each of its
    @VARIABLE@s given the value that the build gives it."""
    values = {
        "PROJECT_DESCRIPTION": DESCRIPTION,
        "PROJECT_VERSION": VERSION,
        "calculadora_copyright_line": copyright_line(pathlib.Path(LICENSE)),
    }
    script = pathlib.Path(RESOURCE_SCRIPT).read_text()
    return {
        name: re.sub(r"@(\w+)@", lambda variable: values[variable[1]], value)
        for name, value in re.findall(r'^\s*VALUE "(\w+)", "(.*)"$', script, re.MULTILINE)
    }


class VersionResource(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = pefile.PE(PROGRAM)

    def file_info(self, key: bytes) -> list:
        """The image's StringFileInfo or VarFileInfo blocks."""
        self.assertTrue(hasattr(self.image, "FileInfo"), "no version resource")
        return [info for group in self.image.FileInfo for info in group if info.Key == key]

    def test_numeric_versions_are_the_project_version(self):
        numbers = [int(part) for part in VERSION.split(".")]
        expected = (numbers + [0, 0, 0])[:4]
        fixed = self.image.VS_FIXEDFILEINFO[0]
        for name in ("FileVersion", "ProductVersion"):
            with self.subTest(name):
                high = getattr(fixed, name + "MS")
                low = getattr(fixed, name + "LS")
                found = [high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF]
                self.assertEqual(found, expected)

    def test_translation_is_spanish_in_windows_latin_1(self):
        (variables,) = self.file_info(b"VarFileInfo")
        translations = [var.entry[b"Translation"] for var in variables.Var]
        self.assertEqual(translations, [f"{SPANISH:#06x} {WINDOWS_LATIN_1:#06x}"])

    def string_table(self) -> dict[str, str]:
        (strings,) = self.file_info(b"StringFileInfo")
        (table,) = strings.StringTable
        self.assertEqual(table.LangID.lower(), f"{SPANISH:04x}{WINDOWS_LATIN_1:04x}".encode())
        return {name.decode(): value.decode() for name, value in table.entries.items()}

    def test_texts_hold_the_project_facts(self):
        texts = self.string_table()
        facts = {
            "FileDescription": DESCRIPTION,
            "FileVersion": VERSION,
            "ProductVersion": VERSION,
            "LegalCopyright": copyright_line(pathlib.Path(LICENSE)),
            "OriginalFilename": pathlib.Path(PROGRAM).name,
        }
        for name, value in facts.items():
            with self.subTest(name):
                self.assertEqual(texts.get(name), value)

    def test_texts_are_the_resource_script_ones(self):
        self.assertEqual(self.string_table(), expected_texts())


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    PROGRAM, VERSION, DESCRIPTION, LICENSE, RESOURCE_SCRIPT = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
