"""What the install and the Linux packages hold, for the tests that read
them (tests/packages/CMakeLists.txt): where each file goes below the
prefix, the changelog's newest entry, the one install and the packages
that make_packages.py leaves them, and the checks of a program or a file
that more than one of them makes.

Each of those tests takes the one command line:

    TEST.py CMAKE CPACK BUILD_DIR FOLDER STATIC(ON|OFF) PNG_ICONS(ON|OFF)
            ARCHITECTURE PACKAGES -- COMMAND...

FOLDER: where make_packages.py installs the build (FOLDER/installed) and
packs it (FOLDER/packages). STATIC: CALCULADORA_STATIC. PNG_ICONS: whether
the build made PNG icons (without rsvg-convert the drawing is the only
icon). ARCHITECTURE: dpkg's name for the processor. PACKAGES: the CPack
generators of the packages the build must make, DEB and TGZ, joined by
";". COMMAND: how to run the built program, the program last: an emulator
before it runs every program the test starts.
"""

import configparser
import dataclasses
import email.utils
import os
import pathlib
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest

import icon_sizes
import transcript

SOURCE = pathlib.Path(__file__).resolve().parents[2]
LICENSE = SOURCE / "LICENSE"
CHANGELOG = SOURCE / "packaging" / "debian" / "changelog"
EXAMPLE = transcript.case("example_one_per_line")

# Below the installation prefix.
PROGRAM = "bin/calculadora"
MANUAL = "share/man/man1/calculadora.1.gz"
DOCS = "share/doc/calculadora"
DESKTOP_ENTRY = "share/applications/calculadora.desktop"
METAINFO = "share/metainfo/org.example.calculadora.metainfo.xml"
ICONS = "share/icons/hicolor"

# Each kind of package: its file's name ends so, and its CPack generator.
KINDS = {".deb": "DEB", ".tar.gz": "TGZ"}


@dataclasses.dataclass(frozen=True)
class Build:
    """The build under test, as its command line gives it."""

    cmake: str
    cpack: str
    directory: pathlib.Path
    folder: pathlib.Path
    static: bool
    png_icons: bool
    architecture: str
    packages: frozenset[str]
    emulator: tuple[str, ...]
    program: str

    @property
    def installed(self) -> pathlib.Path:
        return self.folder / "installed"

    @property
    def packed(self) -> pathlib.Path:
        return self.folder / "packages"

    def desktop_files(self) -> set[str]:
        """The menu entry, the metainfo and the icon files, below the prefix."""
        files = {DESKTOP_ENTRY, METAINFO, f"{ICONS}/scalable/apps/calculadora.svg"}
        if self.png_icons:
            files.update(f"{ICONS}/{size}x{size}/apps/calculadora.png"
                         for size in icon_sizes.ICON_SIZES)
        return files


def parse(argv: list[str]) -> Build:
    if len(argv) < 11 or argv[9] != "--":
        sys.exit(__doc__)
    cmake, cpack, directory, folder, static, png_icons, architecture, packages = argv[1:9]
    *emulator, program = argv[10:]
    on = ("ON", "TRUE", "1", "YES")
    return Build(cmake, cpack, pathlib.Path(directory), pathlib.Path(folder),
                 static.upper() in on, png_icons.upper() in on, architecture,
                 frozenset(packages.split(";")), tuple(emulator), program)


def run(*command, **options) -> subprocess.CompletedProcess:
    return subprocess.run(command, capture_output=True, check=False, timeout=300, **options)


def newest_changelog_entry():
    """The version and the time of the changelog's newest entry."""
    text = CHANGELOG.read_text()
    version = text.split("(", 1)[1].split(")", 1)[0]
    trailer = next(line for line in text.splitlines() if line.startswith(" -- "))
    return version, email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1])


def png_size(data: bytes) -> tuple[int, int]:
    """A PNG image's width and height, from its IHDR chunk."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG image")
    return struct.unpack(">II", data[16:24])


def desktop_entry_fields(entry: pathlib.Path):
    """The [Desktop Entry] group of the menu entry ENTRY."""
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read_string(entry.read_text(encoding="utf-8"))
    return parser["Desktop Entry"]


class Checks(unittest.TestCase):
    """What make_packages.py made, each package unpacked in a folder of the
    test's own, and the checks shared by the tests of it."""

    build: Build = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = pathlib.Path(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def package(self, suffix: str) -> pathlib.Path:
        if KINDS[suffix] not in self.build.packages:
            self.skipTest(f"this build makes no {suffix}")
        found = sorted(self.build.packed.glob("*" + suffix))
        self.assertEqual(len(found), 1, found)
        return found[0]

    def unpacked_deb(self) -> pathlib.Path:
        """The unpacked .deb's /usr."""
        target = self.folder / "deb"
        if not target.exists():
            extracted = run("dpkg-deb", "--extract", self.package(".deb"), target)
            self.assertEqual(extracted.returncode, 0, extracted.stderr)
        return target / "usr"

    def unpacked_tarball(self) -> pathlib.Path:
        """The one folder the .tar.gz unpacks to."""
        target = self.folder / "tarball"
        if not target.exists():
            with tarfile.open(self.package(".tar.gz")) as archive:
                archive.extractall(target)
        tops = list(target.iterdir())
        self.assertEqual(len(tops), 1, f"the .tar.gz unpacks to {tops}, not to one folder")
        return tops[0]

    def trees(self):
        """The installed tree and each package made, unpacked: (its name,
        the prefix it holds, its root)."""
        yield "installed", self.build.installed, self.build.installed
        if "DEB" in self.build.packages:
            yield ".deb", self.unpacked_deb(), self.unpacked_deb().parent
        if "TGZ" in self.build.packages:
            yield ".tar.gz", self.unpacked_tarball(), self.unpacked_tarball()

    def assert_runs_the_example(self, program):
        result = run(*self.build.emulator, str(program), input=EXAMPLE.read_bytes())
        expected = transcript.expected_output(EXAMPLE, "linux")
        self.assertEqual(transcript.check(result, expected, "linux", EXAMPLE.stem), [])

    def assert_linked(self, program, statically):
        """A static program has no dynamic section; a dynamic one names
        the libraries it needs."""
        dynamic = run("readelf", "--dynamic", "--wide", str(program))
        self.assertEqual(dynamic.returncode, 0, dynamic.stderr)
        if statically:
            self.assertIn(b"no dynamic section", dynamic.stdout, f"{program} is not static")
        else:
            self.assertIn(b"(NEEDED)", dynamic.stdout, f"{program} is not dynamically linked")

    def assert_gzip_minus_9n(self, path):
        """The header records no name and no time, and the best compression:
        what gzip -9n writes."""
        header = pathlib.Path(path).read_bytes()[:10]
        self.assertEqual(header[:3], b"\x1f\x8b\x08", f"{path} is not gzip")
        self.assertEqual(header[3] & 0x08, 0, f"{path} records a file name")
        self.assertEqual(header[4:8], b"\0\0\0\0", f"{path} records a time")
        self.assertEqual(header[8], 2, f"{path} is not compressed with -9")

    def assert_man_shows(self, *page):
        """man PAGE... (the page's file with -l, or its name with -M and a
        folder) shows the manual page."""
        result = run("man", "-P", "cat", *map(str, page),
                     env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Resultado Divicion", result.stdout)


def main():
    """The tests of the calling script, on the build its command line gives."""
    Checks.build = parse(sys.argv)
    del sys.argv[1:]
    unittest.main(module="__main__", verbosity=2)
