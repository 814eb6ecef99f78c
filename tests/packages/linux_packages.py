#!/usr/bin/env python3
"""What the Linux packages hold, and that Debian's own checker accepts the
.deb.

- the packages made are exactly PACKAGES, named by ARCHITECTURE:
  calculadora_VERSION_ARCH.deb and calculadora-VERSION-Linux-ARCH.tar.gz;
- the .deb: lintian finds no error and no warning; its Architecture is
  ARCHITECTURE; it unpacks to a program, linked against the system's
  shared C and C++ libraries and stripped, that runs the example dialogue,
  whose Depends names the package of each library it needs, a manual
  page that man shows, the changelog and a machine-readable copyright file
  made from LICENSE, and the menu entry, its icon and the metainfo
  (menu_entry.py and appstream_metainfo.py read those);
- the .tar.gz: one folder holding the program, static (it must run where
  no library is installed) and stripped, its manual page, LICENSE, the
  menu entry, its icon and the metainfo.

Usage: linux_packages.py and its command line as tests/lib/linux_install.py
says.
"""

import gzip
import re
import shutil

import linux_install
import prerequisite
from linux_install import CHANGELOG, DOCS, KINDS, LICENSE, MANUAL, PROGRAM, run


class Packages(linux_install.Checks):
    def assert_packaged_program(self, program, statically):
        """What a package gives its user: linked as the package promises,
        stripped, and running the dialogue."""
        self.assert_linked(program, statically)
        sections = run("readelf", "--section-headers", "--wide", str(program))
        self.assertEqual(sections.returncode, 0, sections.stderr)
        for name in (b".symtab", b".debug_info"):
            self.assertNotIn(name, sections.stdout, f"{program} is not stripped")
        self.assert_runs_the_example(program)

    def deb_field(self, field):
        shown = run("dpkg-deb", "--field", self.package(".deb"), field)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        return shown.stdout.decode().strip()

    def test_packages_are_those_the_build_makes_named_by_architecture(self):
        version, _ = linux_install.newest_changelog_entry()
        architecture = self.build.architecture
        names = {
            "DEB": f"calculadora_{version}_{architecture}.deb",
            "TGZ": f"calculadora-{version}-Linux-{architecture}.tar.gz",
        }
        made = {path.name for path in self.build.packed.iterdir()
                if path.name.endswith(tuple(KINDS))}
        self.assertEqual(made, {names[kind] for kind in self.build.packages})

    def test_deb_is_for_the_architecture(self):
        self.assertEqual(self.deb_field("Architecture"), self.build.architecture)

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
            {PROGRAM, MANUAL, f"{DOCS}/copyright", f"{DOCS}/changelog.gz",
             *self.build.desktop_files()},
        )

    def test_deb_program_is_shared_stripped_and_runs_the_dialogue(self):
        self.assert_packaged_program(self.unpacked_deb() / PROGRAM, statically=False)

    def test_deb_depends_on_what_the_program_links(self):
        """Each shared library that the program needs is in a package that
        Depends names: libc6 and the C++ library it was built with, at
        least."""
        depends = self.deb_field("Depends")
        self.assertTrue(depends, "the .deb has no Depends")
        named = {alternative.split()[0] for dependency in depends.split(",")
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
        self.assert_man_shows("-l", self.unpacked_deb() / MANUAL)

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
        self.assertEqual(files, {PROGRAM, MANUAL, "LICENSE", *self.build.desktop_files()})
        self.assertEqual((top / "LICENSE").read_bytes(), LICENSE.read_bytes())

    def test_tarball_program_is_stripped_and_runs_the_dialogue(self):
        self.assert_packaged_program(self.unpacked_tarball() / PROGRAM, statically=True)


if __name__ == "__main__":
    linux_install.main()
