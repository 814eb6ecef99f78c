#!/usr/bin/env python3
"""What an installation and the Linux packages hold, and that Debian's own
checker accepts the .deb.

- cmake --install: the program, its manual page (gzip -9n), which man finds
  and groff renders without a warning, the licence, the desktop's menu
  entry, which desktop-file-validate accepts and which opens the program
  in a terminal with its icon: the drawing, and PNGs of the size of the
  folder each is in, and the AppStream metainfo, which appstreamcli
  accepts (strict, with no network) alone and in the installed tree, and
  which names the menu entry, its icon and program, a screenshot kept in
  docs/, and the changelog's newest release and date;
- the packages made are exactly PACKAGES, named by ARCHITECTURE (dpkg's
  name for the processor): calculadora_VERSION_ARCH.deb and
  calculadora-VERSION-Linux-ARCH.tar.gz;
- the .deb: lintian finds no error and no warning; its Architecture is
  ARCHITECTURE; it unpacks to a program, linked against the system's
  shared C and C++ libraries and stripped, that runs the example dialogue,
  whose Depends names the package of each library it needs, a manual
  page that man shows, the changelog and a machine-readable copyright file
  made from LICENSE, the menu entry and its icon, and the metainfo, valid
  in the unpacked tree, whose home page is the .deb's Homepage and whose
  update contact is its Maintainer's address;
- the .tar.gz: one folder holding the program, static (it must run where
  no library is installed) and stripped, its manual page, LICENSE, the
  menu entry and its icon, and the metainfo, valid in the unpacked tree;
- the date both packages give their files: SOURCE_DATE_EPOCH when cpack
  runs with it, and otherwise that of the newest changelog entry.

Where the build links the program statically (CALCULADORA_STATIC) or must
make the .tar.gz, the built program must have no dynamic section. Where it made no PNG icons
(rsvg-convert missing), the drawing is the only icon.

Usage: install_and_package.py CMAKE CPACK BUILD_DIR STATIC(ON|OFF)
           PNG_ICONS(ON|OFF) ARCHITECTURE PACKAGES -- COMMAND...

PACKAGES: the CPack generators of the packages the build must make, DEB
and TGZ, joined by ";" (tests/packages/CMakeLists.txt says which). COMMAND: how to run the built program, the program last: an
emulator before it runs every program the test starts.
"""

import configparser
import datetime
import email.utils
import gzip
import os
import pathlib
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import icon_sizes
import prerequisite
import transcript

CMAKE = CPACK = BUILD = BUILT_PROGRAM = ARCHITECTURE = None
STATIC = False
PNG_ICONS = False
PACKAGES = set()
EMULATOR = []

SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = transcript.case("example_one_per_line")
LICENSE = SOURCE / "LICENSE"
CHANGELOG = SOURCE / "packaging" / "debian" / "changelog"

PROGRAM = "bin/calculadora"
MANUAL = "share/man/man1/calculadora.1.gz"
DOCS = "share/doc/calculadora"
DESKTOP_ENTRY = "share/applications/calculadora.desktop"
DESKTOP_SOURCE = SOURCE / "packaging" / "linux" / "calculadora.desktop"
DRAWING = SOURCE / "icons" / "calculadora.svg"
METAINFO = "share/metainfo/org.example.calculadora.metainfo.xml"
ICON_SIZES = icon_sizes.ICON_SIZES


def desktop_files() -> set[str]:
    """The menu entry and the icon files, below the installation prefix."""
    icons = "share/icons/hicolor"
    files = {DESKTOP_ENTRY, METAINFO, f"{icons}/scalable/apps/calculadora.svg"}
    if PNG_ICONS:
        files.update(f"{icons}/{size}x{size}/apps/calculadora.png" for size in ICON_SIZES)
    return files


def png_size(data: bytes) -> tuple[int, int]:
    """A PNG image's width and height, from its IHDR chunk."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG image")
    return struct.unpack(">II", data[16:24])


def changelog_date():
    """The time of the changelog's newest entry, from its trailer line."""
    trailer = next(line for line in CHANGELOG.read_text().splitlines() if line.startswith(" -- "))
    return email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1])


def run(*command, **options):
    return subprocess.run(command, capture_output=True, check=False, timeout=300, **options)


def desktop_entry_fields(entry: pathlib.Path):
    """The [Desktop Entry] group of the menu entry ENTRY."""
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read_string(entry.read_text(encoding="utf-8"))
    return parser["Desktop Entry"]


def newest_changelog_entry() -> tuple[str, datetime.date]:
    """The version and the day (UTC) of the changelog's newest entry."""
    text = CHANGELOG.read_text()
    version = text.split("(", 1)[1].split(")", 1)[0]
    trailer = next(line for line in text.splitlines() if line.startswith(" -- "))
    when = email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1])
    return version, when.astimezone(datetime.timezone.utc).date()


# What appstreamcli may say of the metainfo, and from which version of it:
# Debian 12's appstream 0.16 predates the <developer> element of
# AppStream 1.0, which 1.0 asks for.
TOLERATED_APPSTREAM_ISSUES = {("unknown-tag", "developer"): lambda version: version < (1, 0)}


def appstreamcli_version() -> tuple[int, ...]:
    shown = run("appstreamcli", "--version").stdout.decode()
    return tuple(int(part) for part in re.search(r"(\d+(?:\.\d+)+)", shown)[1].split("."))


def without_network() -> list[str]:
    """A command that runs the rest in a network namespace of its own,
    where nothing but loopback exists, where unshare can make one."""
    for command in (["unshare", "--net"], ["unshare", "--map-root-user", "--net"]):
        if shutil.which("unshare") and run(*command, "true").returncode == 0:
            return command
    return []


class Checks(unittest.TestCase):
    """Checks on one program or one file, shared by the cases below."""

    def assert_runs_the_example(self, program):
        result = run(*EMULATOR, str(program), input=EXAMPLE.read_bytes())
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

    def assert_stripped(self, program):
        sections = run("readelf", "--section-headers", "--wide", str(program))
        self.assertEqual(sections.returncode, 0, sections.stderr)
        for name in (b".symtab", b".debug_info"):
            self.assertNotIn(name, sections.stdout, f"{program} is not stripped")

    def assert_packaged_program(self, program, statically):
        """What a package gives its user: linked as the package promises,
        stripped, and running the dialogue."""
        self.assert_linked(program, statically)
        self.assert_stripped(program)
        self.assert_runs_the_example(program)

    def assert_gzip_minus_9n(self, path):
        """The header records no name and no time, and the best compression:
        what gzip -9n writes."""
        header = pathlib.Path(path).read_bytes()[:10]
        self.assertEqual(header[:3], b"\x1f\x8b\x08", f"{path} is not gzip")
        self.assertEqual(header[3] & 0x08, 0, f"{path} records a file name")
        self.assertEqual(header[4:8], b"\0\0\0\0", f"{path} records a time")
        self.assertEqual(header[8], 2, f"{path} is not compressed with -9")

    def assert_desktop_entry_and_icon(self, prefix):
        """The menu entry is the project's, valid, starts the program that
        was installed beside it, in a terminal, and names an icon that was
        installed too: the drawing, with a PNG of each size in its folder."""
        entry = prefix / DESKTOP_ENTRY
        self.assertEqual(entry.read_bytes(), DESKTOP_SOURCE.read_bytes())
        if shutil.which("desktop-file-validate") is None:
            prerequisite.missing("desktop-file-validate not found (desktop-file-utils)")
        validated = run("desktop-file-validate", str(entry))
        self.assertEqual((validated.returncode, validated.stdout, validated.stderr), (0, b"", b""))
        fields = desktop_entry_fields(entry)
        self.assertEqual(fields.get("Type"), "Application")
        # The menu runs the command by name from the PATH, which holds the
        # prefix's bin; the program needs a terminal for its dialogue.
        command = shlex.split(fields.get("Exec", ""))
        self.assertEqual([f"bin/{word}" for word in command[:1]], [PROGRAM], fields.get("Exec"))
        self.assertTrue((prefix / PROGRAM).is_file(), PROGRAM)
        self.assertEqual(fields.get("Terminal"), "true")
        icons = [
            icon.relative_to(prefix).as_posix()
            for icon in (prefix / "share/icons/hicolor").glob(f"*/apps/{fields.get('Icon')}.*")
        ]
        self.assertIn(f"share/icons/hicolor/scalable/apps/{fields.get('Icon')}.svg", icons)

        hicolor = prefix / "share/icons/hicolor"
        self.assertEqual(
            (hicolor / "scalable/apps/calculadora.svg").read_bytes(), DRAWING.read_bytes()
        )
        if not PNG_ICONS:
            return
        for size in ICON_SIZES:
            with self.subTest(size=size):
                png = hicolor / f"{size}x{size}/apps/calculadora.png"
                self.assertEqual(png_size(png.read_bytes()), (size, size))

    def assert_appstream_accepts(self, action, path):
        """appstreamcli ACTION (validate, validate-tree) on PATH, strict and
        pedantic, with no network (--no-net, in a namespace without one
        where it can), reports nothing but what TOLERATED_APPSTREAM_ISSUES
        allows its version."""
        if shutil.which("appstreamcli") is None:
            prerequisite.missing("appstreamcli not found (Debian package appstream)")
        version = appstreamcli_version()
        result = run(*without_network(), "appstreamcli", action, "--no-net", "--strict",
                     "--pedantic", str(path))
        output = result.stdout.decode() + result.stderr.decode()
        issues = re.findall(r"^\s*([EWIP]): [^:\s]+:(?:\d+|~): (\S+)(?: (.*?))?\s*$", output,
                            re.MULTILINE)
        untolerated = [issue for issue in issues
                       if not TOLERATED_APPSTREAM_ISSUES.get(issue[1:], lambda _: False)(version)]
        self.assertEqual(untolerated, [], output)
        if not issues:
            self.assertEqual(result.returncode, 0, output)

    def assert_metainfo_describes_the_package(self, prefix):
        """The metainfo is a console application's, named by its id, and
        names what was installed beside it: the menu entry, its icon and
        its program; its release is the changelog's newest."""
        path = prefix / METAINFO
        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.get("type"), "console-application")
        self.assertEqual(f"{component.findtext('id')}.metainfo.xml", path.name)
        self.assertEqual(component.findtext("launchable[@type='desktop-id']"),
                         pathlib.PurePath(DESKTOP_ENTRY).name)
        entry = desktop_entry_fields(prefix / DESKTOP_ENTRY)
        self.assertEqual(component.findtext("icon[@type='stock']"), entry["Icon"])
        binary = component.findtext("provides/binary")
        self.assertEqual(f"bin/{binary}", PROGRAM)
        self.assertEqual(shlex.split(entry["Exec"])[0], binary)
        language = "{http://www.w3.org/XML/1998/namespace}lang"
        for element in ("name", "summary"):
            languages = {found.get(language) for found in component.findall(element)}
            self.assertEqual(languages, {None, "es"}, element)
        # The screenshot is the one kept in docs/, to publish at that address.
        screenshot = component.findtext("screenshots/screenshot[@type='default']/image")
        kept = SOURCE / "docs" / screenshot.rsplit("/", 1)[1]
        self.assertTrue(kept.is_file(), f"{screenshot} is not in docs/")
        png_size(kept.read_bytes())
        version, date = newest_changelog_entry()
        releases = [(release.get("version"), release.get("date"))
                    for release in component.findall("releases/release")]
        self.assertEqual(releases[:1], [(version, date.isoformat())])
        return component

    def assert_man_shows(self, manual):
        result = run(
            "man", "-l", "-P", "cat", str(manual),
            env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"},
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Resultado Divicion", result.stdout)


class Installation(Checks):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.prefix = pathlib.Path(cls.scratch.name)
        cls.result = run(CMAKE, "--install", BUILD, "--prefix", cls.prefix)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_install_puts_the_program_its_manual_the_licence_and_menu_entry(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        files = {str(path.relative_to(self.prefix)) for path in self.prefix.rglob("*")
                 if path.is_file()}
        self.assertEqual(files, {PROGRAM, MANUAL, f"{DOCS}/LICENSE", *desktop_files()})
        self.assertTrue(os.access(self.prefix / PROGRAM, os.X_OK))
        self.assertEqual((self.prefix / DOCS / "LICENSE").read_bytes(), LICENSE.read_bytes())

    def test_installed_program_runs_the_dialogue(self):
        self.assert_runs_the_example(self.prefix / PROGRAM)

    def test_installed_menu_entry_and_icon(self):
        self.assert_desktop_entry_and_icon(self.prefix)

    def test_installed_metainfo_is_valid_and_describes_the_installation(self):
        self.assert_appstream_accepts("validate", self.prefix / METAINFO)
        self.assert_appstream_accepts("validate-tree", self.prefix)
        self.assert_metainfo_describes_the_package(self.prefix)

    def test_man_finds_the_manual_page(self):
        result = run(
            "man", "-M", str(self.prefix / "share/man"), "-P", "cat", "calculadora",
            env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"},
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Resultado Divicion", result.stdout)

    def test_manual_is_compressed_as_debian_wants(self):
        self.assert_gzip_minus_9n(self.prefix / MANUAL)

    def test_manual_is_dated_by_the_changelog_s_newest_entry(self):
        page = gzip.decompress((self.prefix / MANUAL).read_bytes()).decode()
        self.assertEqual(page.splitlines()[0].split()[3], changelog_date().strftime("%Y-%m-%d"))

    def test_groff_renders_the_manual_without_warnings(self):
        page = gzip.decompress((self.prefix / MANUAL).read_bytes())
        result = run("groff", "-man", "-Tutf8", "-ww", "-z", input=page)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_built_program_is_linked_as_the_build_says(self):
        # It is the .tar.gz's program too.
        if not STATIC and "TGZ" not in PACKAGES:
            self.skipTest("CALCULADORA_STATIC is OFF")
        self.assert_linked(BUILT_PROGRAM, statically=True)


class Packages(Checks):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.folder = pathlib.Path(cls.scratch.name)
        config = os.path.join(BUILD, "CPackConfig.cmake")
        cls.result = run(CPACK, "--config", config, "-B", cls.folder / "packages")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    # Each kind of package: its CPack generator, and its file's name.
    KINDS = {".deb": "DEB", ".tar.gz": "TGZ"}

    def package(self, suffix):
        if self.KINDS[suffix] not in PACKAGES:
            self.skipTest(f"this build makes no {suffix}")
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)
        found = sorted((self.folder / "packages").glob("*" + suffix))
        self.assertEqual(len(found), 1, found)
        return found[0]

    def test_packages_are_those_the_build_makes_named_by_architecture(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)
        version, _ = newest_changelog_entry()
        names = {
            "DEB": f"calculadora_{version}_{ARCHITECTURE}.deb",
            "TGZ": f"calculadora-{version}-Linux-{ARCHITECTURE}.tar.gz",
        }
        made = {path.name for path in (self.folder / "packages").iterdir()
                if path.name.endswith(tuple(self.KINDS))}
        self.assertEqual(made, {names[kind] for kind in PACKAGES})

    def test_deb_is_for_the_architecture(self):
        architecture = run("dpkg-deb", "--field", self.package(".deb"), "Architecture")
        self.assertEqual(architecture.stdout.decode().strip(), ARCHITECTURE, architecture.stderr)

    def unpacked_deb(self):
        target = self.folder / "deb"
        if not target.exists():
            extracted = run("dpkg-deb", "--extract", self.package(".deb"), target)
            self.assertEqual(extracted.returncode, 0, extracted.stderr)
        return target / "usr"

    def unpacked_tarball(self):
        target = self.folder / "tarball"
        if not target.exists():
            with tarfile.open(self.package(".tar.gz")) as archive:
                archive.extractall(target)
        tops = list(target.iterdir())
        self.assertEqual(len(tops), 1, f"the .tar.gz unpacks to {tops}, not to one folder")
        return tops[0]

    def test_lintian_accepts_the_deb(self):
        if shutil.which("lintian") is None:
            prerequisite.missing("lintian not found (Debian package lintian)")
        result = run("lintian", "--fail-on", "error,warning", self.package(".deb"))
        complaints = [line for line in result.stdout.decode().splitlines()
                      if line[:2] in ("E:", "W:")]
        self.assertEqual((result.returncode, complaints), (0, []), result.stderr)

    def test_deb_holds_the_program_the_manual_its_docs_and_menu_entry(self):
        usr = self.unpacked_deb()
        files = {str(path.relative_to(usr)) for path in usr.rglob("*") if path.is_file()}
        self.assertEqual(
            files,
            {PROGRAM, MANUAL, f"{DOCS}/copyright", f"{DOCS}/changelog.gz", *desktop_files()},
        )

    def test_deb_menu_entry_and_icon(self):
        self.assert_desktop_entry_and_icon(self.unpacked_deb())

    def test_deb_metainfo_is_valid_and_gives_the_deb_homepage_and_maintainer(self):
        usr = self.unpacked_deb()
        self.assert_appstream_accepts("validate-tree", usr.parent)
        component = self.assert_metainfo_describes_the_package(usr)
        fields = {}
        for field in ("Homepage", "Maintainer"):
            shown = run("dpkg-deb", "--field", self.package(".deb"), field)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            fields[field] = shown.stdout.decode().strip()
        self.assertEqual(component.findtext("url[@type='homepage']"), fields["Homepage"])
        self.assertEqual(f"<{component.findtext('update_contact')}>",
                         fields["Maintainer"].rsplit(" ", 1)[1])

    def test_software_centre_lists_the_deb_with_its_icon(self):
        """appstreamcli compose, which makes a software centre's catalog
        from what a package installs, as Debian's archive does, lists the
        component in both languages, in the menu entry's categories, with
        its icon at the sizes software centres show, and fails at nothing."""
        if run("appstreamcli", "compose", "--help").returncode != 0:
            prerequisite.missing("appstreamcli compose not found (Debian package appstream-compose)")
        catalog_root = self.folder / "catalog"
        result = run(*without_network(), "appstreamcli", "compose", "--no-net",
                     "--origin=calculadora", f"--result-root={catalog_root}", "--prefix=/usr",
                     str(self.unpacked_deb().parent))
        output = result.stdout.decode() + result.stderr.decode()
        self.assertEqual(result.returncode, 0, output)
        catalogs = list(catalog_root.rglob("xml/calculadora.xml.gz"))
        self.assertEqual(len(catalogs), 1, output)
        components = ElementTree.fromstring(gzip.decompress(catalogs[0].read_bytes()))
        component = components.find("component")
        self.assertEqual(component.findtext("id"),
                         pathlib.PurePath(METAINFO).name.removesuffix(".metainfo.xml"))
        language = "{http://www.w3.org/XML/1998/namespace}lang"
        for element in ("name", "summary", "description"):
            languages = {found.get(language) for found in component.findall(element)}
            self.assertEqual(languages, {None, "es"}, element)
        entry = desktop_entry_fields(self.unpacked_deb() / DESKTOP_ENTRY)
        self.assertEqual([category.text for category in component.findall("categories/category")],
                         [name for name in entry["Categories"].split(";") if name])
        cached = {(int(icon.get("width")), int(icon.get("scale", "1")))
                  for icon in component.findall("icon[@type='cached']")}
        self.assertLessEqual({(48, 1), (64, 1), (128, 1)}, cached, output)
        for size in (48, 64, 128):
            icons = list(catalog_root.rglob(f"icons/calculadora/{size}x{size}/*.png"))
            self.assertEqual([png_size(icon.read_bytes()) for icon in icons], [(size, size)])

    def test_deb_program_is_shared_stripped_and_runs_the_dialogue(self):
        self.assert_packaged_program(self.unpacked_deb() / PROGRAM, statically=False)

    def test_deb_depends_on_what_the_program_links(self):
        """Each shared library that the program needs is in a package that
        Depends names: libc6 and the C++ library it was built with, at
        least."""
        depends = run("dpkg-deb", "--field", self.package(".deb"), "Depends")
        self.assertEqual(depends.returncode, 0, depends.stderr)
        self.assertTrue(depends.stdout.strip(), "the .deb has no Depends")
        named = {alternative.split()[0] for dependency in depends.stdout.decode().split(",")
                 for alternative in dependency.split("|")}
        dynamic = run("readelf", "--dynamic", "--wide", str(self.unpacked_deb() / PROGRAM))
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic.stdout.decode())
        self.assertIn("libc.so.6", needed)
        self.assertTrue({"libstdc++.so.6", "libc++.so.1"} & set(needed), needed)
        for library in needed:
            found = run("dpkg-query", "--search", f"*/{library}")
            # "libc6:amd64, libc6:i386: /usr/lib/x86_64-linux-gnu/libc.so.6"
            holders = {owner.split(":")[0] for line in found.stdout.decode().splitlines()
                       for owner in line.rsplit(": ", 1)[0].split(", ")}
            self.assertTrue(holders & named, f"{library} ({holders}) is not in Depends: {named}")

    def test_deb_manual_is_shown_by_man(self):
        self.assert_man_shows(self.unpacked_deb() / MANUAL)

    def test_deb_changelog_is_the_repository_changelog(self):
        changelog = self.unpacked_deb() / DOCS / "changelog.gz"
        self.assert_gzip_minus_9n(changelog)
        self.assertEqual(gzip.decompress(changelog.read_bytes()), CHANGELOG.read_bytes())

    def test_deb_copyright_is_machine_readable_and_holds_the_licence(self):
        copyright_file = (self.unpacked_deb() / DOCS / "copyright").read_text()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        ))
        self.assertIn("\nCopyright: 2026 the calculadora developers\n", copyright_file)
        self.assertIn("\nLicense: Expat\n", copyright_file)
        terms = LICENSE.read_text().split("\n\n", 2)[2].strip()
        indented = "\n".join(" " + line if line else " ." for line in terms.split("\n"))
        self.assertIn(indented, copyright_file)

    def test_tarball_holds_the_program_its_manual_the_licence_and_menu_entry(self):
        top = self.unpacked_tarball()
        files = {str(path.relative_to(top)) for path in top.rglob("*") if path.is_file()}
        self.assertEqual(files, {PROGRAM, MANUAL, "LICENSE", *desktop_files()})
        self.assertEqual((top / "LICENSE").read_bytes(), LICENSE.read_bytes())

    def test_tarball_metainfo_is_valid(self):
        top = self.unpacked_tarball()
        self.assert_appstream_accepts("validate-tree", top)
        self.assert_metainfo_describes_the_package(top)

    def test_tarball_program_is_stripped_and_runs_the_dialogue(self):
        self.assert_packaged_program(self.unpacked_tarball() / PROGRAM, statically=True)


class PackageDates(Checks):
    """Every file in the packages has the one date, taken from the source."""

    # SOURCE_DATE_EPOCH when cpack runs (None: unset), and the date the
    # files get (None: the newest changelog entry's).
    CASES = ((None, None), ("1234567890", 1234567890))

    def test_files_have_the_source_date(self):
        newest_entry = int(changelog_date().timestamp())
        config = os.path.join(BUILD, "CPackConfig.cmake")
        for given, expected in self.CASES:
            with self.subTest(SOURCE_DATE_EPOCH=given), tempfile.TemporaryDirectory() as folder:
                environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
                if given is not None:
                    environment["SOURCE_DATE_EPOCH"] = given
                if expected is None:
                    expected = newest_entry
                result = run(CPACK, "--config", config, "-B", folder, env=environment)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                archives = list(pathlib.Path(folder).glob("*.tar.gz"))
                for deb in pathlib.Path(folder).glob("*.deb"):
                    data = run("dpkg-deb", "--fsys-tarfile", deb)
                    self.assertEqual(data.returncode, 0, data.stderr)
                    data_path = pathlib.Path(folder) / "data.tar"
                    data_path.write_bytes(data.stdout)
                    archives.append(data_path)
                self.assertEqual(len(archives), len(PACKAGES), archives)
                for archive_path in archives:
                    with tarfile.open(archive_path) as archive:
                        dates = {member.name: member.mtime for member in archive.getmembers()}
                    self.assertEqual(set(dates.values()), {expected}, (archive_path.name, dates))


if __name__ == "__main__":
    if len(sys.argv) < 10 or sys.argv[8] != "--":
        sys.exit(__doc__)
    CMAKE, CPACK, BUILD, static, png_icons, ARCHITECTURE, packages = sys.argv[1:8]
    *EMULATOR, BUILT_PROGRAM = sys.argv[9:]
    STATIC = static.upper() in ("ON", "TRUE", "1", "YES")
    PNG_ICONS = png_icons.upper() in ("ON", "TRUE", "1", "YES")
    PACKAGES = set(packages.split(";"))
    del sys.argv[1:]
    unittest.main(verbosity=2)
