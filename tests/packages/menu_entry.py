#!/usr/bin/env python3
"""The desktop's menu entry and its icon, in the installed tree and in each
package: the project's entry, which desktop-file-validate accepts, which
starts the program installed beside it, in a terminal, and names an icon
installed too: the drawing, and, where the build made PNG icons, a PNG of
the size of the folder each is in.

Usage: menu_entry.py and its command line as tests/lib/linux_install.py
says.
"""

import shlex
import shutil

import icon_sizes
import linux_install
import prerequisite
from linux_install import DESKTOP_ENTRY, ICONS, PROGRAM, SOURCE, run

DESKTOP_SOURCE = SOURCE / "packaging" / "linux" / "calculadora.desktop"
DRAWING = SOURCE / "icons" / "calculadora.svg"


class MenuEntry(linux_install.Checks):
    def test_menu_entry_is_the_project_s_and_valid(self):
        if shutil.which("desktop-file-validate") is None:
            prerequisite.missing("desktop-file-validate not found (desktop-file-utils)")
        for tree, prefix, _ in self.trees():
            with self.subTest(tree=tree):
                entry = prefix / DESKTOP_ENTRY
                self.assertEqual(entry.read_bytes(), DESKTOP_SOURCE.read_bytes())
                validated = run("desktop-file-validate", str(entry))
                self.assertEqual((validated.returncode, validated.stdout, validated.stderr),
                                 (0, b"", b""))

    def test_menu_entry_starts_the_installed_program_in_a_terminal(self):
        for tree, prefix, _ in self.trees():
            with self.subTest(tree=tree):
                fields = linux_install.desktop_entry_fields(prefix / DESKTOP_ENTRY)
                self.assertEqual(fields.get("Type"), "Application")
                # The menu runs the command by name from the PATH, which
                # holds the prefix's bin; the program needs a terminal for
                # its dialogue.
                command = shlex.split(fields.get("Exec", ""))
                self.assertEqual([f"bin/{word}" for word in command[:1]], [PROGRAM],
                                 fields.get("Exec"))
                self.assertTrue((prefix / PROGRAM).is_file(), PROGRAM)
                self.assertEqual(fields.get("Terminal"), "true")

    def test_menu_entry_names_the_installed_drawing_and_its_pngs(self):
        for tree, prefix, _ in self.trees():
            with self.subTest(tree=tree):
                icon = linux_install.desktop_entry_fields(prefix / DESKTOP_ENTRY).get("Icon")
                icons = [found.relative_to(prefix).as_posix()
                         for found in (prefix / ICONS).glob(f"*/apps/{icon}.*")]
                self.assertIn(f"{ICONS}/scalable/apps/{icon}.svg", icons)
                self.assertEqual((prefix / ICONS / "scalable/apps/calculadora.svg").read_bytes(),
                                 DRAWING.read_bytes())
                if not self.build.png_icons:
                    continue
                for size in icon_sizes.ICON_SIZES:
                    with self.subTest(size=size):
                        png = prefix / ICONS / f"{size}x{size}/apps/calculadora.png"
                        self.assertEqual(linux_install.png_size(png.read_bytes()), (size, size))


if __name__ == "__main__":
    linux_install.main()
