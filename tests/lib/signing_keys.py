"""Throwaway OpenPGP keys for the tests that sign: made in a GNUPGHOME of
their own, which the test removes after, so that none is ever kept."""

import os
import pathlib
import re
import shutil
import subprocess


class Keyring:
    """Keys, one for each NAME, in the new GNUPGHOME HOME; FINGERPRINTS in
    the same order, FINGERPRINT the first (with no NAME, a keyring for
    public keys to be imported into, as a user's). They expire in a week, later
    than any test's clock runs ahead (faketime)."""

    def __init__(self, home: pathlib.Path, *names: str):
        home.mkdir(mode=0o700)
        self.homes = [home]
        self.environment = {**os.environ, "GNUPGHOME": str(home)}
        for name in names:
            self.gpg("--passphrase", "", "--quick-gen-key", f"{name} <{name}@example.invalid>",
                     "ed25519", "sign", "1w")
        listing = self.gpg("--with-colons", "--list-secret-keys")
        self.fingerprints = re.findall(r"^sec:(?:.*\n)*?fpr:+([0-9A-F]{40}):", listing,
                                       re.MULTILINE)
        self.fingerprint = self.fingerprints[0] if names else None

    def gpg(self, *arguments) -> str:
        result = subprocess.run(["gpg", "--batch", *arguments], env=self.environment,
                                capture_output=True, text=True, check=False, timeout=120)
        if result.returncode != 0:
            raise RuntimeError(f"gpg {' '.join(arguments)} failed:\n{result.stderr}")
        return result.stdout

    def sign(self, release: pathlib.Path):
        """Signs RELEASE as the apt workflow does: InRelease and Release.gpg."""
        for how, name in (("--clearsign", "InRelease"), ("--detach-sign", "Release.gpg")):
            self.gpg("--yes", "--armor", "--local-user", self.fingerprint, how,
                     "--output", str(release.with_name(name)), str(release))

    def copy(self, home: pathlib.Path) -> pathlib.Path:
        """HOME, a GNUPGHOME with the same keys, for another user to sign with."""
        shutil.copytree(self.homes[0], home, ignore=shutil.ignore_patterns("S.*"))
        self.homes.append(home)
        return home

    def close(self):
        """Ends the gpg agents of every copy."""
        for home in self.homes:
            subprocess.run(["gpgconf", "--kill", "all"], env={**os.environ, "GNUPGHOME": str(home)},
                           capture_output=True, check=False, timeout=60)
