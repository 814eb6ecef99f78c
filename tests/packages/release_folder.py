#!/usr/bin/env python3
"""The release in one folder, checked as a downloader checks it: the
release's assembling step (cmake/scripts/release.cmake, ASSEMBLE_ONLY) run
on this build's .deb and .tar.gz, made by cpack with a throwaway release
key, with KEYS, the file that names the release key, naming that key.

The folder holds the packages, calculadora.gpg (that key alone) and one
SHA256SUMS that lists every other file, signed in SHA256SUMS.asc; the
README's block tagged `check`, run as it stands in the folder by a user
who has no key yet, accepts it, and stops at a changed byte of a package
("computed checksum did NOT match"), a changed SHA256SUMS ("BAD
signature") and a SHA256SUMS signed by another key ("No public key"),
messages that README.md and LEEME.md quote; LEEME.md gives the same
commands. A download renamed by the browser is
verified by nothing. The release stops before it signs when its key is not
the one KEYS names, when KEYS names none (the repository's own, before the
first release) and when the key is given by anything but a full
fingerprint.

Usage: release_folder.py CMAKE CPACK BUILD_DIR SOURCE_DIR
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import cpack_lock
import prerequisite
import readme_blocks
from signing_keys import Keyring

CMAKE = CPACK = BUILD = SOURCE = None
TIMEOUT = 300
SIGNATURE_FILES = {"SHA256SUMS", "SHA256SUMS.asc"}


def locales() -> set[str]:
    """The locales installed, as LC_ALL names them (es_ES.UTF-8)."""
    listing = run(["locale", "-a"]).stdout.split()
    return {name.replace(".utf8", ".UTF-8") for name in listing}


def run(command, **options) -> subprocess.CompletedProcess:
    return subprocess.run(command, capture_output=True, text=True, check=False,
                          timeout=TIMEOUT, **options)


class ReleaseFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prerequisite.programs(("gpg", "gnupg"), ("sha256sum", "coreutils"))
        scratch = tempfile.TemporaryDirectory()
        cls.addClassCleanup(scratch.cleanup)
        cls.folder = pathlib.Path(scratch.name)
        cls.keys = Keyring(cls.folder / "keys", "calculadora-release", "someone-else")
        cls.addClassCleanup(cls.keys.close)
        cls.release_key, cls.other_key = cls.keys.fingerprints
        cls.keys_file = cls.folder / "KEYS"
        cls.keys_file.write_text(f"The release key:\n\n{cls.release_key}\n")
        # The package workflow's folder, as its cpack leaves it.
        cls.build = cls.folder / "build"
        with cpack_lock.held(BUILD):
            packing = run([CPACK, "--config", str(pathlib.Path(BUILD) / "CPackConfig.cmake"),
                           "-B", str(cls.build / "package" / "packages")],
                          env=cls.signing(cls.release_key))
        if packing.returncode != 0:
            raise RuntimeError(packing.stdout + packing.stderr)
        cls.made = cls.release("release", cls.release_key)

    @classmethod
    def signing(cls, key: str) -> dict:
        return {**cls.keys.environment, "CALCULADORA_SIGNING_KEY": key}

    @classmethod
    def release(cls, name: str, key: str, keys_file: pathlib.Path = None):
        """The assembling step into the folder NAME, signed by KEY."""
        return run([CMAKE, "-DASSEMBLE_ONLY=ON", "-DWORKFLOWS=package",
                    f"-DBUILD={cls.build}", f"-DFOLDER={cls.folder / name}",
                    f"-DKEYS={keys_file or cls.keys_file}",
                    "-P", str(pathlib.Path(SOURCE) / "cmake" / "scripts" / "release.cmake")],
                   env=cls.signing(key))

    def setUp(self):
        self.assertEqual(self.made.returncode, 0, self.made.stdout + self.made.stderr)

    def downloaded(self, name: str) -> pathlib.Path:
        """A copy of the release, as a downloader has it."""
        copy = self.folder / "downloads" / name
        shutil.copytree(self.folder / "release", copy)
        return copy

    def check(self, folder: pathlib.Path, language="C.UTF-8") -> subprocess.CompletedProcess:
        """The README's check block, run in FOLDER by a user with no keys
        in LANGUAGE's locale, stopping at the first command that fails."""
        user = Keyring(folder.parent / f"{folder.name}-user")
        self.addCleanup(user.close)
        return run(["sh", "-e"], input=readme_blocks.block("check"), cwd=folder,
                   env={**user.environment, "LC_ALL": language, "LANGUAGE": ""})

    def assert_quoted(self, message: str):
        """README.md and LEEME.md quote MESSAGE, for the user to know it."""
        for page in ("README.md", "LEEME.md"):
            text = re.sub(r"\s+", " ", (pathlib.Path(SOURCE) / page).read_text())
            self.assertTrue(message in text, f"{page} does not quote {message!r}")

    def test_one_list_of_every_file(self):
        folder = self.folder / "release"
        files = sorted(str(path.relative_to(folder)) for path in folder.rglob("*")
                       if path.is_file())
        listed = re.findall(r"^[0-9a-f]{64}  (.+)$", (folder / "SHA256SUMS").read_text(),
                            re.MULTILINE)
        self.assertEqual(listed, [name for name in files if name not in SIGNATURE_FILES])
        self.assertTrue(any(name.endswith(".deb") for name in listed), listed)
        self.assertIn("calculadora.gpg", listed)
        shown = run(["gpg", "--batch", "--with-colons", "--show-keys", "calculadora.gpg"],
                    cwd=folder, env=self.keys.environment)
        self.assertEqual(re.findall(r"^fpr:+([0-9A-F]+):", shown.stdout, re.MULTILINE)[:1],
                         [self.release_key])
        self.assertEqual(len(re.findall(r"^pub:", shown.stdout, re.MULTILINE)), 1, shown.stdout)

    def test_the_readme_check_accepts_the_release(self):
        # What gpg and sha256sum say of a good release, in English and in
        # Spanish, and gpg's warning, which the pages explain.
        said = {
            "C.UTF-8": ("Good signature from", "OK",
                        "This key is not certified with a trusted signature"),
            "es_ES.UTF-8": ("Firma correcta de", "La suma coincide",
                            "¡Esta clave no está certificada por una firma de confianza!"),
        }
        for language, (good, match, warning) in said.items():
            with self.subTest(language):
                if language not in locales():
                    self.skipTest(f"no locale {language} (Debian package locales-all)")
                result = self.check(self.downloaded(language), language)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, 0, output)
                self.assertIn(f'{good} "calculadora-release', output)
                self.assertIn(self.release_key, output.replace(" ", ""))
                self.assertRegex(output, rf"(?m)^calculadora_.*\.deb: {match}$")
                self.assertIn(warning, output)
                self.assert_quoted(warning)

    def test_the_readme_check_refuses(self):
        def change_package(folder):
            (deb,) = folder.glob("*.deb")
            data = bytearray(deb.read_bytes())
            data[len(data) // 2] ^= 1
            deb.write_bytes(bytes(data))

        def change_sums(folder):
            sums = folder / "SHA256SUMS"
            text = sums.read_text()
            sums.write_text(("1" if text[0] == "0" else "0") + text[1:])

        def sign_by_another(folder):
            self.keys.gpg("--yes", "--armor", "--local-user", self.other_key, "--detach-sign",
                          "--output", str(folder / "SHA256SUMS.asc"), str(folder / "SHA256SUMS"))

        cases = {
            "a changed byte": (change_package, "computed checksum did NOT match"),
            "a changed SHA256SUMS": (change_sums, "BAD signature"),
            "another key's signature": (sign_by_another, "Can't check signature: No public key"),
        }
        for name, (change, said) in cases.items():
            with self.subTest(name):
                folder = self.downloaded(name.replace(" ", "-").replace("'", ""))
                change(folder)
                result = self.check(folder)
                self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn(said, result.stdout + result.stderr)
                self.assert_quoted(said)

    def test_a_renamed_download_is_verified_by_nothing(self):
        folder = self.folder / "renamed"
        folder.mkdir()
        shutil.copy(self.folder / "release" / "SHA256SUMS", folder)
        (deb,) = (self.folder / "release").glob("*.deb")
        shutil.copy(deb, folder / f"{deb.stem} (1).deb")
        result = run(["sha256sum", "--check", "--ignore-missing", "SHA256SUMS"], cwd=folder,
                     env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no file was verified", result.stderr)
        self.assert_quoted("no file was verified")

    def test_leeme_gives_the_same_commands(self):
        block = readme_blocks.block("check")
        leeme = (pathlib.Path(SOURCE) / "LEEME.md").read_text()
        self.assertTrue("```sh\n" + block + "```\n" in leeme, "LEEME.md lacks:\n" + block)

    def test_refused_without_the_key_that_keys_names(self):
        no_key = pathlib.Path(SOURCE) / "KEYS"
        cases = {
            "another key": (self.other_key, None, f"names the key {self.other_key}, which is "
                                                  "not the release's"),
            "the repository's KEYS, before the first release": (
                self.release_key, no_key, "names no release key yet"),
            "a key's name": ("calculadora-release", None, "not a key's full fingerprint"),
        }
        for name, (key, keys_file, said) in cases.items():
            with self.subTest(name):
                folder = name.replace(" ", "-").replace("'", "").replace(",", "")
                result = self.release(folder, key, keys_file)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(said, re.sub(r"\s+", " ", result.stderr))
                self.assertFalse((self.folder / folder / "SHA256SUMS.asc").exists())


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    CMAKE, CPACK, BUILD, SOURCE = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
