#!/usr/bin/env python3
"""The Windows packages signed with Authenticode, as cpack signs them when
CALCULADORA_WINDOWS_CERTIFICATE names a PKCS#12 file and
CALCULADORA_WINDOWS_CERTIFICATE_PASSWORD its password: here a code-signing
certificate of a throwaway certificate authority, both made by openssl for
the test.

`osslsigncode verify` accepts, against that authority, the installer and
the program, both in the .zip and as the installer installs it, signed
with SHA-256 by that certificate; it refuses each of them against another
authority, and with one byte changed. The program from the .zip runs the
dialogue under Wine, and the installer, run silently in a fresh Wine
prefix, installs the same signed program, which runs too. SHA256SUMS
lists the signed files, as `sha256sum --check` finds them. Signed twice,
the packages are the same bytes: the signing time is the source's date.
The password is in no file that cpack wrote, nor in its output; a wrong
one stops cpack, which then makes no package.

Usage: windows_signing.py CPACK BUILD_DIR WINESERVER -- WINE...
The Wine environment (WINEDEBUG, WINEDLLOVERRIDES, XDG_RUNTIME_DIR) is the
caller's; WINEPREFIX and WINEARCH are this test's own.
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest
import zipfile

import command_line
import cpack_lock
import dialogue_facts
import prerequisite
import transcript
import wine_prefix
from certificate_authority import Authority

CPACK = BUILD = WINESERVER = None
WINE = None

TIMEOUT = 300
PROGRAM = "calculadora.exe"
PASSWORD = "prueba 7Gq2 $HOME 'secreta'"
SIGNER = "calculadora test signing"
# Where the silent install puts the program in a 32-bit prefix.
INSTALLED = "drive_c/Program Files/Calculadora/calculadora.exe"
RSA = ("rsa:3072",)


def verify(data: bytes, authority: pathlib.Path, folder: pathlib.Path) -> subprocess.CompletedProcess:
    """osslsigncode verify of DATA against AUTHORITY alone."""
    with tempfile.NamedTemporaryFile(dir=folder, suffix=".exe") as file:
        file.write(data)
        file.flush()
        return subprocess.run(
            ["osslsigncode", "verify", "-CAfile", str(authority), "-in", file.name],
            capture_output=True, text=True, check=False, timeout=TIMEOUT,
        )


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prerequisite.programs(("openssl", "openssl"), ("osslsigncode", "osslsigncode"))
        scratch = tempfile.TemporaryDirectory()
        cls.addClassCleanup(scratch.cleanup)
        cls.folder = pathlib.Path(scratch.name)
        # RSA keys, whose signatures come out the same at every signing.
        authority = Authority(cls.folder / "authority", "calculadora test authority", RSA)
        cls.authority = authority.certificate
        cls.other_authority = Authority(cls.folder / "another", "another authority", RSA).certificate
        certificate = authority.code_signing(SIGNER, PASSWORD)

        cls.signing = {
            **os.environ,
            "CALCULADORA_WINDOWS_CERTIFICATE": str(certificate),
            "CALCULADORA_WINDOWS_CERTIFICATE_PASSWORD": PASSWORD,
        }
        cls.runs = [cls.cpack(f"signed-{number}", cls.signing) for number in (1, 2)]
        cls.wrong_password = cls.cpack(
            "wrong-password", {**cls.signing, "CALCULADORA_WINDOWS_CERTIFICATE_PASSWORD": "x"})
        cls.packages = cls.folder / "signed-1"
        (installer,) = cls.packages.glob("*.exe")
        (package,) = cls.packages.glob("*.zip")
        cls.installer = installer
        with zipfile.ZipFile(package) as archive:
            (name,) = [name for name in archive.namelist() if name.endswith("/" + PROGRAM)]
            cls.program = archive.read(name)

        cls.prefix = cls.folder / "wineprefix"
        cls.wine_environment = {**os.environ, "WINEPREFIX": str(cls.prefix),
                                "WINEARCH": "win32"}
        cls.addClassCleanup(cls.stop_wine)
        wine_prefix.make(cls.prefix, "win32", WINE, cls.wine_environment)
        cls.install = cls.wine(str(installer), "/S")

    @classmethod
    def cpack(cls, name: str, environment: dict) -> subprocess.CompletedProcess:
        config = pathlib.Path(BUILD) / "CPackConfig.cmake"
        with cpack_lock.held(BUILD):
            return subprocess.run(
                [CPACK, "--config", str(config), "-B", str(cls.folder / name)],
                env=environment, capture_output=True, text=True, check=False, timeout=TIMEOUT,
            )

    @classmethod
    def wine(cls, *command, **options) -> subprocess.CompletedProcess:
        return subprocess.run([*WINE, *command], env=cls.wine_environment, capture_output=True,
                              check=False, timeout=TIMEOUT, **options)

    @classmethod
    def stop_wine(cls):
        """No Wine process of this prefix outlives the test."""
        for option in ("-k", "-w"):
            subprocess.run([WINESERVER, option], env=cls.wine_environment, check=False,
                           timeout=TIMEOUT)

    def setUp(self):
        for run in self.runs:
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def signed_files(self) -> dict[str, bytes]:
        installed = self.prefix / INSTALLED
        self.assertEqual(self.install.returncode, 0, self.install.stderr)
        self.assertTrue(installed.is_file(), f"the installer put no {INSTALLED}")
        return {
            "the installer": self.installer.read_bytes(),
            "the program in the .zip": self.program,
            "the program installed": installed.read_bytes(),
        }

    def test_verified_against_the_authority(self):
        for name, data in self.signed_files().items():
            with self.subTest(name):
                result = verify(data, self.authority, self.folder)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn(f"/CN={SIGNER}", result.stdout)
                self.assertRegex(result.stdout, r"Message digest algorithm\s*:\s*SHA256")

    def test_refused_against_another_authority(self):
        for name, data in self.signed_files().items():
            with self.subTest(name):
                result = verify(data, self.other_authority, self.folder)
                self.assertNotEqual(result.returncode, 0, result.stdout)

    def test_refused_with_a_byte_changed(self):
        for name, data in self.signed_files().items():
            with self.subTest(name):
                # A byte in the middle: the program's code, the installer's
                # packed files.
                middle = len(data) // 2
                changed = data[:middle] + bytes([data[middle] ^ 0x01]) + data[middle + 1 :]
                result = verify(changed, self.authority, self.folder)
                self.assertNotEqual(result.returncode, 0, result.stdout)

    def test_installs_the_signed_program_and_both_run(self):
        files = self.signed_files()
        self.assertEqual(files["the program installed"], self.program)
        numbers = " ".join(dialogue_facts.EXAMPLE_NUMBERS).encode() + b"\n"
        last_result = dialogue_facts.EXAMPLE_RESULTS[-1].encode()
        for where in ("zip", "installed"):
            with self.subTest(where):
                if where == "zip":
                    program = self.folder / "from-the-zip" / PROGRAM
                    program.parent.mkdir(exist_ok=True)
                    program.write_bytes(self.program)
                else:
                    program = self.prefix / INSTALLED
                result = transcript.run([*WINE, str(program)], "windows", input=numbers,
                                        cwd=program.parent, env=self.wine_environment, timeout=TIMEOUT)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertIn(b"\r\n" + last_result + b"\r\n\r\n", result.stdout)

    def test_signed_twice_the_same_bytes(self):
        first, second = (
            {path.name: path.read_bytes() for path in (self.folder / name).iterdir()
             if path.is_file()}
            for name in ("signed-1", "signed-2")
        )
        self.assertEqual(sorted(first), sorted(second))
        for name in first:
            with self.subTest(name):
                self.assertEqual(first[name], second[name])

    def test_sha256sums_lists_the_signed_files(self):
        for run in ("signed-1", "signed-2"):
            with self.subTest(run):
                folder = self.folder / run
                check = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"],
                                       cwd=folder, capture_output=True, text=True, check=False,
                                       timeout=TIMEOUT)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                listed = sorted(line.split("  ", 1)[1]
                                for line in (folder / "SHA256SUMS").read_text().splitlines())
                self.assertEqual(listed, sorted(path.name for path in folder.glob("calculadora-*")))

    def test_password_nowhere_but_the_environment(self):
        secret = PASSWORD.encode()
        for run in (*self.runs, self.wrong_password):
            self.assertNotIn(PASSWORD, run.stdout + run.stderr)
        written = [*self.folder.glob("signed-*/**/*"), pathlib.Path(BUILD) / "CMakeCache.txt"]
        for path in written:
            if path.is_file():
                with self.subTest(str(path)):
                    self.assertNotIn(secret, path.read_bytes())

    def test_a_wrong_password_stops_cpack(self):
        self.assertNotEqual(self.wrong_password.returncode, 0)
        output = self.wrong_password.stdout + self.wrong_password.stderr
        self.assertIn("osslsigncode could not sign", output)
        self.assertEqual(list((self.folder / "wrong-password").glob("calculadora-*")), [])


if __name__ == "__main__":
    (CPACK, BUILD, WINESERVER), WINE = command_line.arguments_and_command(3, __doc__)
    unittest.main(argv=sys.argv[:1], verbosity=2)
