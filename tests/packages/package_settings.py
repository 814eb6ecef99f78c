#!/usr/bin/env python3
"""The settings whoever packages the program gives when configuring reach
every place each is written. The source is configured again, with its
build's own compiler or toolchain, with another maintainer and home page,
built and packed:

- CALCULADORA_MAINTAINER: the .deb's Maintainer, the trailer of the newest
  entry of its changelog (the rest of it the committed changelog's, byte for
  byte), the metainfo's update contact (its address);
- CALCULADORA_HOMEPAGE: the .deb's Homepage, the metainfo's home page, and
  the address its screenshot is published below.

Both also reach the Debian source package's debian/ folder as configuring
writes it: its control file, its changelog (the .deb's, its version with
the Debian revision), its watch file and its upstream metadata.

The metainfo is checked in every package the build makes.

Usage: package_settings.py CMAKE CPACK SOURCE -- CONFIGURE_OPTION...
"""

import email.utils
import gzip
import pathlib
import subprocess
import sys
import tarfile
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

CMAKE = CPACK = SOURCE = None
CONFIGURE_OPTIONS = []

MAINTAINER = "Ana Pérez <ana.perez@example.net>"
HOMEPAGE = "https://example.net/calculadora"
METAINFO = "share/metainfo/org.example.calculadora.metainfo.xml"


def run(*command, **options):
    return subprocess.run(command, capture_output=True, check=False, timeout=600, **options)


def address(maintainer: str) -> str:
    return email.utils.parseaddr(maintainer)[1]


class Settings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        folder = pathlib.Path(cls.scratch.name)
        build = folder / "build"
        cls.debian = build / "debian-source/debian"
        cls.packages = folder / "packages"
        cls.steps = [
            run(CMAKE, "-S", SOURCE, "-B", build, *CONFIGURE_OPTIONS, "-DBUILD_TESTING=OFF",
                f"-DCALCULADORA_MAINTAINER={MAINTAINER}", f"-DCALCULADORA_HOMEPAGE={HOMEPAGE}"),
            run(CMAKE, "--build", build),
            run(CPACK, "--config", build / "CPackConfig.cmake", "-B", cls.packages),
        ]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        for step in self.steps:
            output = (step.stdout + step.stderr).decode(errors="replace")
            self.assertEqual(step.returncode, 0, f"{step.args}:\n{output}")

    def debs(self):
        return sorted(self.packages.glob("*.deb"))

    def field(self, deb, name):
        shown = run("dpkg-deb", "--field", deb, name)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        return shown.stdout.decode().strip()

    def metainfos(self):
        """Each package's metainfo, by the package's name."""
        found = {}
        for deb in self.debs():
            unpacked = self.packages / deb.stem
            extracted = run("dpkg-deb", "--extract", deb, unpacked)
            self.assertEqual(extracted.returncode, 0, extracted.stderr)
            found[deb.name] = (unpacked / "usr" / METAINFO).read_bytes()
        for tarball in self.packages.glob("*.tar.gz"):
            with tarfile.open(tarball) as archive:
                member = next(name for name in archive.getnames() if name.endswith(METAINFO))
                found[tarball.name] = archive.extractfile(member).read()
        self.assertTrue(found, "no package made")
        return {name: ElementTree.fromstring(text) for name, text in found.items()}

    def test_deb_fields(self):
        # (field, what it must be)
        for name, expected in (("Maintainer", MAINTAINER), ("Homepage", HOMEPAGE)):
            for deb in self.debs():
                with self.subTest(deb=deb.name, field=name):
                    self.assertEqual(self.field(deb, name), expected)

    @staticmethod
    def expected_changelog() -> str:
        committed = (pathlib.Path(SOURCE) / "packaging/debian/changelog").read_text()
        trailer = next(line for line in committed.splitlines() if line.startswith(" -- "))
        return committed.replace(trailer, f" -- {MAINTAINER}  {trailer.split('>  ', 1)[1]}", 1)

    def test_deb_changelog_names_the_maintainer_in_its_newest_entry(self):
        expected = self.expected_changelog()
        for deb in self.debs():
            with self.subTest(deb=deb.name):
                unpacked = self.packages / f"{deb.stem}-changelog"
                extracted = run("dpkg-deb", "--extract", deb, unpacked)
                self.assertEqual(extracted.returncode, 0, extracted.stderr)
                changelog = unpacked / "usr/share/doc/calculadora/changelog.gz"
                self.assertEqual(gzip.decompress(changelog.read_bytes()).decode(), expected)

    def test_debian_source_packaging_gives_the_settings(self):
        control = (self.debian / "control").read_text().splitlines()
        for line in (f"Maintainer: {MAINTAINER}", f"Homepage: {HOMEPAGE}"):
            with self.subTest(control=line):
                self.assertIn(line, control)
        expected = self.expected_changelog()
        version = expected.split("(", 1)[1].split(")", 1)[0]
        self.assertEqual((self.debian / "changelog").read_text(),
                         expected.replace(f"({version})", f"({version}-1)", 1))
        self.assertTrue((self.debian / "watch").read_text().splitlines()[-1]
                        .startswith(f"{HOMEPAGE}/ "))
        metadata = (self.debian / "upstream/metadata").read_text()
        self.assertIn(f"Documentation: {HOMEPAGE}\n", metadata)

    def test_metainfo_gives_the_settings(self):
        # (what the metainfo says, what it must say)
        for name, component in self.metainfos().items():
            screenshot = component.findtext("screenshots/screenshot/image")
            for said, expected in (
                (component.findtext("update_contact"), address(MAINTAINER)),
                (component.findtext("url[@type='homepage']"), HOMEPAGE),
                (screenshot.rsplit("/", 1)[0], HOMEPAGE),
            ):
                with self.subTest(package=name, expected=expected):
                    self.assertEqual(said, expected)


if __name__ == "__main__":
    if len(sys.argv) < 5 or sys.argv[4] != "--":
        sys.exit(__doc__)
    CMAKE, CPACK, SOURCE = sys.argv[1:4]
    CONFIGURE_OPTIONS = sys.argv[5:]
    del sys.argv[1:]
    unittest.main(verbosity=2)
