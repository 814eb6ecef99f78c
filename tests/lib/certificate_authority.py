"""Throwaway certificate authorities, made by openssl for the tests that
serve over HTTPS, in a folder that the test removes after, so that no key
is ever kept. An authority is trusted only where a test puts its
certificate."""

import pathlib
import subprocess

# Longer than any test's clock runs ahead (faketime).
DAYS = "7"


def openssl(*arguments, cwd: pathlib.Path):
    result = subprocess.run(["openssl", *arguments], cwd=cwd, capture_output=True, text=True,
                            check=False, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(arguments)} failed:\n{result.stderr}")


class Authority:
    """The authority NAME, made in the new folder FOLDER; certificate is its
    own, the file a system that trusts it installs."""

    def __init__(self, folder: pathlib.Path, name: str):
        folder.mkdir(mode=0o700)
        self.folder = folder
        self.certificate = folder / "authority.crt"
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", "authority.key", "-out", self.certificate.name,
                "-days", DAYS, "-subj", f"/CN={name}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)

    def server(self, address: str) -> tuple[pathlib.Path, pathlib.Path]:
        """A certificate for the server at the IP address ADDRESS, signed by
        this authority, and its key."""
        name = f"server-{address}"
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={address}",
                cwd=self.folder)
        (self.folder / f"{name}.ext").write_text(
            f"subjectAltName=IP:{address}\nbasicConstraints=critical,CA:FALSE\n"
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", self.certificate.name,
                "-CAkey", "authority.key", "-CAcreateserial",
                "-days", DAYS, "-extfile", f"{name}.ext", "-out", f"{name}.crt", cwd=self.folder)
        return self.folder / f"{name}.crt", self.folder / f"{name}.key"
