#!/usr/bin/env python3
"""What cmake --install puts below its prefix: the program, which runs the
example dialogue; its manual page, compressed as gzip -9n does it, dated
by the changelog's newest entry, which man finds and groff renders
without a warning; the licence; the menu entry, the metainfo and the
icons (menu_entry.py and appstream_metainfo.py read those); and nothing
else. Where the build links the program statically (CALCULADORA_STATIC)
or must make the .tar.gz, the built program has no dynamic section.

Usage: installed_tree.py and its command line as tests/lib/linux_install.py
says.
"""

import gzip
import os

import linux_install
from linux_install import DOCS, LICENSE, MANUAL, PROGRAM, run

class Installation(linux_install.Checks):
    def setUp(self):
        self.prefix = self.build.installed

    def test_install_puts_the_program_its_manual_the_licence_and_menu_entry(self):
        files = {str(path.relative_to(self.prefix)) for path in self.prefix.rglob("*")
                 if path.is_file()}
        self.assertEqual(files, {PROGRAM, MANUAL, f"{DOCS}/LICENSE", *self.build.desktop_files()})
        self.assertTrue(os.access(self.prefix / PROGRAM, os.X_OK))
        self.assertEqual((self.prefix / DOCS / "LICENSE").read_bytes(), LICENSE.read_bytes())

    def test_installed_program_runs_the_dialogue(self):
        self.assert_runs_the_example(self.prefix / PROGRAM)

    def test_man_finds_the_manual_page(self):
        self.assert_man_shows("-M", self.prefix / "share/man", "calculadora")

    def test_manual_is_compressed_as_debian_wants(self):
        self.assert_gzip_minus_9n(self.prefix / MANUAL)

    def test_manual_is_dated_by_the_changelog_s_newest_entry(self):
        page = gzip.decompress((self.prefix / MANUAL).read_bytes()).decode()
        _, when = linux_install.newest_changelog_entry()
        self.assertEqual(page.splitlines()[0].split()[3], when.strftime("%Y-%m-%d"))

    def test_groff_renders_the_manual_without_warnings(self):
        page = gzip.decompress((self.prefix / MANUAL).read_bytes())
        result = run("groff", "-man", "-Tutf8", "-ww", "-z", input=page)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_built_program_is_linked_as_the_build_says(self):
        # It is the .tar.gz's program too.
        if not self.build.static and "TGZ" not in self.build.packages:
            self.skipTest("CALCULADORA_STATIC is OFF")
        self.assert_linked(self.build.program, statically=True)


if __name__ == "__main__":
    linux_install.main()
