#!/usr/bin/env python3
"""The Windows installer, as a user gets it: CPack's NSIS installer, run
silently under Wine in a fresh Wine prefix of its own, 32-bit or 64-bit
Windows, puts the program and its texts (the files CPack packed, the
program stripped) into the folder for 32-bit programs, Program
Files\\Calculadora on a 32-bit Windows and Program Files
(x86)\\Calculadora on a 64-bit one, beside its uninstaller, adds its
entry to the all-users Start menu, opening the program in its folder,
and registers the uninstaller with Windows in the registry's view for
32-bit programs (on a 64-bit Windows, under Wow6432Node, and not in the
64-bit view): DisplayName, DisplayVersion, Publisher,
UninstallString...; Language, that of its pages: Spanish. The entry and
the DisplayName are the name CPack was given, which is not Windows' own
"Calculadora", with its description, and the installed LEEME.txt tells
the user to choose that name. The program it
installed runs the dialogue of the transcript case example_on_one_line.
The uninstaller, run silently as Windows would run it, then leaves nothing
of the program: no file or folder named for it, no Start-menu entry,
nothing in the registry.

The installer and the uninstaller carry the program's icon. The
installer's last page offers, in Spanish, to open LEEME.txt and to start
the program; the silent install starts no program and opens no file.

Usage: windows_installer.py CPACK BUILD_DIR VERSION WINESERVER WINDOWS -- WINE...
WINDOWS is win32 or win64 (see WINDOWS below); WINE is the Wine loader for
that kind of prefix: Debian's wine runs a 32-bit prefix only, its wine64
(in /usr/lib/wine) a 64-bit one. The Wine environment (WINEDEBUG,
WINEDLLOVERRIDES, XDG_RUNTIME_DIR) is the caller's, as
tests/windows/wine.cmake sets it; WINEPREFIX and WINEARCH are this test's own.
"""

import ast
import dataclasses
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import command_line
import cpack_lock
import leeme_guide
import prerequisite
import transcript
import portable_executable
import windows_formats
import wine_prefix

CPACK = BUILD = VERSION = WINESERVER = None
WINE = None

# Each step of the scenario is bounded, so that a hang fails the test.
TIMEOUT = 300

# The dialogue that the installed program must hold.
SOURCE = pathlib.Path(__file__).resolve().parents[2]
CASE = transcript.case("example_on_one_line")

START_MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs"
SPANISH = 0x0C0A  # Spanish (Spain, modern sort)
UNINSTALL = r"Microsoft\Windows\CurrentVersion\Uninstall\Calculadora"


@dataclasses.dataclass(frozen=True)
class Windows:
    """Where a 32-bit installer puts the program on one kind of Windows."""

    wine_arch: str
    # The folder for 32-bit programs.
    program_files: str
    # The uninstall entry, as the prefix's own reg.exe names it.
    uninstall_key: str
    # Where the entry must not be: the registry's view for 64-bit programs.
    not_registered: tuple[str, ...] = ()


WINDOWS = {
    "win32": Windows(
        wine_arch="win32",
        program_files=r"C:\Program Files",
        uninstall_key="HKLM\\Software\\" + UNINSTALL,
    ),
    # A 32-bit program on a 64-bit Windows, the installer too, sees the
    # folder and the registry view of 32-bit programs under the usual names.
    # The 64-bit reg.exe of a 64-bit prefix sees the registry's 32-bit view
    # under Wow6432Node, and the 64-bit one under the usual name.
    "win64": Windows(
        wine_arch="win64",
        program_files=r"C:\Program Files (x86)",
        uninstall_key="HKLM\\Software\\Wow6432Node\\" + UNINSTALL,
        not_registered=("HKLM\\Software\\" + UNINSTALL,),
    ),
}
# This run's kind of Windows, from the command line, and what follows.
TARGET = INSTALL_DIR = PROGRAM = None

def cpack_value(name: str) -> str:
    """A value that CPack was given, as CPackConfig.cmake holds it."""
    config = (pathlib.Path(BUILD) / "CPackConfig.cmake").read_text(encoding="utf-8")
    found = re.search(rf'^set\({name} ("(?:[^"\\]|\\.)*")\)$', config, re.MULTILINE)
    if not found:
        raise AssertionError(f"CPackConfig.cmake sets no {name}")
    return ast.literal_eval(found[1])


def finish_page_texts() -> dict[str, str]:
    """What the installer's template writes on its last page: the texts of
    the two offers, and the guide it opens, as the installer's script holds
    them (makensis puts $INSTDIR's value in front of the path at run time)."""
    template = SOURCE / "packaging" / "windows" / "NSIS.template.in"
    defines = dict(re.findall(r'^!define (MUI_FINISHPAGE_\w+) "(.*)"$', template.read_text(), re.MULTILINE))
    names = ("MUI_FINISHPAGE_SHOWREADME", "MUI_FINISHPAGE_SHOWREADME_TEXT", "MUI_FINISHPAGE_RUN_TEXT")
    return {name: defines[name].removeprefix("$INSTDIR") for name in names}


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        scratch = tempfile.TemporaryDirectory()
        cls.addClassCleanup(scratch.cleanup)
        cls.folder = pathlib.Path(scratch.name)
        cls.prefix = cls.folder / "wineprefix"
        cls.environment = {
            **os.environ,
            "WINEPREFIX": str(cls.prefix),
            "WINEARCH": TARGET.wine_arch,
        }

        packages = cls.folder / "packages"
        config = pathlib.Path(BUILD) / "CPackConfig.cmake"
        with cpack_lock.held(BUILD):
            cls.step("cpack", CPACK, "-G", "NSIS", "--config", str(config), "-B", str(packages))
        (installer,) = packages.glob("*.exe")
        cls.installer = installer.read_bytes()
        (cls.packed,) = packages.glob("_CPack_Packages/*/NSIS/*/")

        cls.addClassCleanup(cls.stop_wine)
        wine_prefix.make(cls.prefix, TARGET.wine_arch, WINE, cls.environment)
        cls.started = cls.install_silently(installer)
        cls.installed = cls.files(cls.unix_path(INSTALL_DIR))
        cls.name = cpack_value("CPACK_NSIS_DISPLAY_NAME")
        cls.comment = cpack_value("CPACK_CALCULADORA_COMMENT")
        cls.link = cls.prefix / "drive_c" / START_MENU / f"{cls.name}.lnk"
        cls.link_data = cls.link.read_bytes() if cls.link.exists() else b""
        cls.misregistered = {
            key: cls.run_wine("reg", "query", key) for key in TARGET.not_registered
        }
        listing = cls.run_wine("reg", "query", TARGET.uninstall_key)
        if listing.returncode != 0:
            found = [key for key, result in cls.misregistered.items() if result.returncode == 0]
            raise AssertionError(
                f"no uninstall entry {TARGET.uninstall_key}" + (f"; it is in {found}" if found else "")
            )
        cls.registered = windows_formats.registry_values(listing.stdout.decode(errors="replace"))
        cls.dialogue = cls.run_wine(PROGRAM, input=CASE.read_bytes())

        # The uninstaller copies itself to a temporary folder, starts that
        # copy, which can remove the installation folder, and returns at
        # once; the copy is done when the prefix's Wine server has gone.
        command = re.fullmatch(r'"([^"]+)" (.*)', cls.registered.get("QuietUninstallString", ""))
        if not command:
            raise AssertionError(f"no QuietUninstallString: {cls.registered}")
        cls.step("the uninstaller", *WINE, command[1], *command[2].split())
        cls.step("waiting for the uninstaller", WINESERVER, "-w")
        cls.left_in_registry = cls.run_wine("reg", "query", TARGET.uninstall_key)

    @classmethod
    def run_wine(cls, *command, **options):
        return subprocess.run(
            [*WINE, *command],
            capture_output=True,
            check=False,
            timeout=TIMEOUT,
            env=cls.environment,
            **options,
        )

    @classmethod
    def step(cls, what: str, *command) -> str:
        """Runs one step of the scenario, which must succeed; its output."""
        result = subprocess.run(
            command, capture_output=True, check=False, timeout=TIMEOUT, env=cls.environment
        )
        if result.returncode != 0:
            output = (result.stdout + result.stderr).decode(errors="replace")
            raise AssertionError(f"{what}: exit status {result.returncode}\n{output}")
        return result.stdout.decode(errors="replace")

    @classmethod
    def install_silently(cls, installer: pathlib.Path) -> list[str]:
        """Runs the installer with /S, which must succeed; the programs it
        started, as Wine traces them."""
        result = subprocess.run(
            [*WINE, str(installer), "/S"],
            capture_output=True,
            check=False,
            timeout=TIMEOUT,
            env={**cls.environment, "WINEDEBUG": "-all,trace+process"},
        )
        trace = result.stderr.decode(errors="replace")
        if result.returncode != 0:
            raise AssertionError(f"the installer: exit status {result.returncode}\n{trace}")
        if ":trace:process:" not in trace:
            raise AssertionError(f"Wine traced nothing of the installer's processes:\n{trace}")
        # In a 64-bit prefix, wine64 hands the 32-bit installer to a new
        # 32-bit process: that start is the installer's own, not one of its.
        return [command for command in windows_formats.started_programs(trace) if installer.name not in command]

    @classmethod
    def stop_wine(cls):
        """No Wine process of this prefix outlives the test."""
        subprocess.run([WINESERVER, "-k"], env=cls.environment, check=False, timeout=TIMEOUT)
        subprocess.run([WINESERVER, "-w"], env=cls.environment, check=False, timeout=TIMEOUT)

    @classmethod
    def unix_path(cls, windows_path: str) -> pathlib.Path:
        drive, _, rest = windows_path.partition(":\\")
        if drive.upper() != "C":
            raise AssertionError(f"{windows_path} is not on drive C:")
        return cls.prefix / "drive_c" / rest.replace("\\", "/")

    @staticmethod
    def files(folder: pathlib.Path) -> dict[str, bytes]:
        """The files of a folder and its subfolders, by their path in it."""
        return {
            path.relative_to(folder).as_posix(): path.read_bytes()
            for path in sorted(folder.rglob("*"))
            if path.is_file()
        }

    def test_installs_what_cpack_packed_beside_its_uninstaller(self):
        uninstaller = pathlib.PureWindowsPath(self.registered["UninstallString"].strip('"'))
        self.assertEqual(uninstaller.parent, pathlib.PureWindowsPath(INSTALL_DIR))
        packed = self.files(self.packed)
        self.assertEqual(set(packed), {"calculadora.exe", "LEEME.txt", "LICENSE.txt"})
        self.assertEqual(set(self.installed), {*packed, uninstaller.name})
        for name, data in packed.items():
            with self.subTest(name):
                self.assertEqual(self.installed[name], data)
        # Installed byte for byte as packed (the installation is gone by now).
        program = self.packed / "calculadora.exe"
        self.assertEqual(portable_executable.problems(str(program), stripped=True), [])

    def test_installer_and_uninstaller_carry_the_program_icon(self):
        icon = str(pathlib.Path(BUILD) / "icons" / "calculadora.ico")
        uninstaller = self.installed.get("Desinstalar.exe", b"")
        for name, data in (("installer", self.installer), ("uninstaller", uninstaller)):
            with self.subTest(name):
                image = portable_executable.pefile.PE(data=data)
                self.assertEqual(portable_executable.icon_problems(image, icon), [])

    def test_last_page_offers_to_open_leeme_and_to_start_the_program(self):
        script = windows_formats.nsis_header(self.installer)
        for name, text in finish_page_texts().items():
            with self.subTest(name, text=text):
                self.assertTrue(text.encode("utf-16-le") in script, "not in the installer")

    def test_silent_install_starts_and_opens_nothing(self):
        # Wine's own helpers (the menu builder) run from its system folder.
        ours = [
            command
            for command in self.started
            if not command.lower().startswith("c:\\\\windows\\\\")
        ]
        self.assertEqual(ours, [], self.started)

    def test_start_menu_entry_opens_the_program_in_its_folder(self):
        self.assertTrue(self.link_data, f"no {self.link}")
        link = windows_formats.shortcut(self.link_data)
        self.assertEqual(link.get("path"), PROGRAM)
        self.assertEqual(link.get("working dir"), INSTALL_DIR)
        self.assertEqual(link.get("arguments", ""), "")
        self.assertEqual(link.get("name"), self.comment)

    def test_entry_is_not_windows_own_calculator_and_leeme_names_it(self):
        self.assertNotEqual(self.name.casefold(), "calculadora")
        guide = leeme_guide.sections(leeme_guide.text(self.installed.get("LEEME.txt", b"")))
        for heading in ("CÓMO SE INICIA EN WINDOWS", "CÓMO SE DESINSTALA EN WINDOWS"):
            with self.subTest(heading):
                self.assertIn(f"«{self.name}»", " ".join(guide.get(heading, "").split()))

    def test_uninstaller_is_registered_with_windows(self):
        uninstaller = '"' + INSTALL_DIR + r'\Desinstalar.exe"'
        expected = {
            "DisplayName": self.name,
            "Comments": self.comment,
            "DisplayVersion": VERSION,
            "DisplayIcon": PROGRAM,
            "InstallLocation": INSTALL_DIR,
            "UninstallString": uninstaller,
            "QuietUninstallString": uninstaller + " /S",
            "Language": str(SPANISH),
            "NoModify": "1",
            "NoRepair": "1",
        }
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(self.registered.get(name), value)
        self.assertTrue(self.registered.get("Publisher"), self.registered)
        for key, listing in self.misregistered.items():
            with self.subTest("not in the view of 64-bit programs", key=key):
                self.assertNotEqual(listing.returncode, 0, listing.stdout.decode(errors="replace"))
        # In KiB, each file rounded up or down.
        packed = self.files(self.packed)
        size = sum(len(data) for data in packed.values()) / 1024
        estimated = int(self.registered.get("EstimatedSize", 0))
        self.assertAlmostEqual(estimated, size, delta=len(packed))

    def test_installed_program_runs_the_dialogue(self):
        expected = transcript.expected_output(CASE, "windows")
        self.assertEqual(transcript.check(self.dialogue, expected, "windows", CASE.stem), [])

    def test_uninstaller_leaves_nothing_of_the_program(self):
        drive = self.prefix / "drive_c"
        with self.subTest("files and folders"):
            left = [
                str(path.relative_to(drive))
                for path in drive.rglob("*")
                if re.search("calculadora|desinstalar", path.name, re.IGNORECASE)
            ]
            self.assertEqual(left, [])
        with self.subTest("registry"):
            self.assertNotEqual(self.left_in_registry.returncode, 0, self.left_in_registry.stdout)
            for hive in sorted(self.prefix.glob("*.reg")):
                self.assertNotIn("calculadora", hive.read_text(errors="replace").lower(), hive.name)


if __name__ == "__main__":
    arguments, WINE = command_line.arguments_and_command(5, __doc__)
    if arguments[4] not in WINDOWS:
        sys.exit(__doc__)
    CPACK, BUILD, VERSION, WINESERVER, kind = arguments
    TARGET = WINDOWS[kind]
    INSTALL_DIR = TARGET.program_files + r"\Calculadora"
    PROGRAM = INSTALL_DIR + r"\calculadora.exe"
    if not shutil.which("makensis"):
        prerequisite.missing("makensis not found (Debian package nsis)")
    if not shutil.which(WINE[0]):
        package = "wine64" if kind == "win64" else "wine"
        prerequisite.missing(f"no Wine loader for a {kind} prefix: {WINE[0]} (Debian package {package})")
    unittest.main(argv=sys.argv[:1], verbosity=2)
