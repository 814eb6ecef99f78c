#!/usr/bin/env python3
"""SHA256SUMS signed with the release's key, as a user checks it: cpack,
given a throwaway key by CALCULADORA_SIGNING_KEY, writes SHA256SUMS.asc
beside SHA256SUMS, a detached signature in ASCII armour.
In a keyring that holds the release's public key and no other, `gpg
--verify SHA256SUMS.asc SHA256SUMS` accepts it, made by that key, and
`sha256sum --check --ignore-missing SHA256SUMS` accepts the package; gpg
refuses a changed SHA256SUMS, and one signed by another key. Without a key
the packages and SHA256SUMS are the same bytes, and no SHA256SUMS.asc is
left; a key whose secret part is not there stops cpack.

Usage: signed_checksums.py CPACK BUILD_DIR GENERATOR
GENERATOR is the CPack generator of one package of this build (TGZ, ZIP).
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
from signing_keys import Keyring

CPACK = BUILD = GENERATOR = None
KEY_VARIABLES = ("CALCULADORA_SIGNING_KEY",)


class SignedChecksums(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("gpg") is None:
            prerequisite.missing("gpg not found (Debian package gnupg)")
        scratch = tempfile.TemporaryDirectory()
        cls.addClassCleanup(scratch.cleanup)
        cls.folder = pathlib.Path(scratch.name)
        # The release's key and someone else's, both secret keys here.
        cls.keys = Keyring(cls.folder / "keys", "calculadora-release", "someone-else")
        cls.addClassCleanup(cls.keys.close)
        cls.release, cls.other = cls.keys.fingerprints
        # The user's keyring: the release's public key, fetched and imported.
        public = cls.folder / "calculadora-release.asc"
        cls.keys.gpg("--armor", "--output", str(public), "--export", cls.release)
        cls.user = Keyring(cls.folder / "user")
        cls.addClassCleanup(cls.user.close)
        cls.user.gpg("--import", str(public))

    @classmethod
    def cpack(cls, folder: pathlib.Path, keyring: Keyring = None,
              **keys: str) -> subprocess.CompletedProcess:
        """cpack's one package into FOLDER, with the signing variables KEYS
        and no others, and the keys of KEYRING (the release's)."""
        environment = {name: value for name, value in (keyring or cls.keys).environment.items()
                       if name not in KEY_VARIABLES}
        environment.update(keys)
        config = pathlib.Path(BUILD) / "CPackConfig.cmake"
        with cpack_lock.held(BUILD):
            return subprocess.run(
                [CPACK, "-G", GENERATOR, "--config", str(config), "-B", str(folder)],
                env=environment, capture_output=True, text=True, check=False, timeout=300,
            )

    def packed(self, folder: pathlib.Path, **keys: str) -> dict[str, bytes]:
        """The files cpack left in FOLDER, by name."""
        result = self.cpack(folder, **keys)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return {path.name: path.read_bytes() for path in folder.iterdir() if path.is_file()}

    def verify(self, folder: pathlib.Path) -> tuple[int, list[str]]:
        """What the user's gpg says of FOLDER/SHA256SUMS.asc: its exit
        status and the fingerprints of the good signatures."""
        result = subprocess.run(
            ["gpg", "--batch", "--status-fd", "1", "--verify", "SHA256SUMS.asc", "SHA256SUMS"],
            cwd=folder, env=self.user.environment, capture_output=True, text=True,
            check=False, timeout=120,
        )
        return result.returncode, re.findall(r"^\[GNUPG:\] VALIDSIG ([0-9A-F]{40}) ",
                                             result.stdout, re.MULTILINE)

    def test_signed_by_the_key_the_environment_names(self):
        cases = {"the release's key": {"CALCULADORA_SIGNING_KEY": self.release}}
        for case, keys in cases.items():
            with self.subTest(case):
                folder = self.folder / case
                files = self.packed(folder, **keys)
                self.assertIn("SHA256SUMS.asc", files)
                self.assertTrue(files["SHA256SUMS.asc"].startswith(
                    b"-----BEGIN PGP SIGNATURE-----\n"))
                self.assertEqual(self.verify(folder), (0, [self.release]))
                check = subprocess.run(
                    ["sha256sum", "--check", "--ignore-missing", "SHA256SUMS"], cwd=folder,
                    capture_output=True, text=True, check=False, timeout=120,
                )
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_refused_when_changed_or_signed_by_another_key(self):
        folder = self.folder / "signed"
        self.packed(folder, CALCULADORA_SIGNING_KEY=self.release)
        sums = folder / "SHA256SUMS"
        original = sums.read_bytes()
        # Another package's hash in place of the one made.
        sums.write_bytes((b"1" if original.startswith(b"0") else b"0") + original[1:])
        self.assertNotEqual(self.verify(folder)[0], 0, "a changed SHA256SUMS verified")
        # The changed one signed again, by someone else.
        self.keys.gpg("--yes", "--armor", "--local-user", self.other, "--detach-sign",
                      "--output", str(folder / "SHA256SUMS.asc"), str(sums))
        self.assertNotEqual(self.verify(folder)[0], 0, "another key's signature verified")

    def test_without_a_key_the_same_bytes_and_no_signature(self):
        folder = self.folder / "unsigned"
        signed = self.packed(folder, CALCULADORA_SIGNING_KEY=self.release)
        unsigned = self.packed(folder)
        self.assertNotIn("SHA256SUMS.asc", unsigned)
        del signed["SHA256SUMS.asc"]
        self.assertEqual(unsigned, signed)

    def test_a_key_without_its_secret_stops(self):
        # The user's keyring holds the release's public key only.
        folder = self.folder / "no-secret"
        result = self.cpack(folder, self.user, CALCULADORA_SIGNING_KEY=self.release)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"gpg has no secret key {self.release} (CALCULADORA_SIGNING_KEY)",
                      re.sub(r"\s+", " ", result.stdout + result.stderr))
        self.assertFalse((folder / "SHA256SUMS.asc").exists())


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    CPACK, BUILD, GENERATOR = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
