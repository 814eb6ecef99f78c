"""Throwaway certificate authorities, made by openssl for the tests that
serve over HTTPS or sign the Windows files, in a folder that the test
removes after, so that no key is ever kept. An authority is trusted only
where a test puts its certificate."""

import os
import pathlib
import subprocess

# Longer than any test's clock runs ahead (faketime).
DAYS = "7"


def openssl(*arguments, cwd: pathlib.Path, environment=None):
    result = subprocess.run(["openssl", *arguments], cwd=cwd, capture_output=True, text=True,
                            check=False, timeout=120, env={**os.environ, **(environment or {})})
    if result.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(arguments)} failed:\n{result.stderr}")


class Authority:
    """The authority NAME, made in the new folder FOLDER; certificate is its
    own, the file a system that trusts it installs. Its keys are KEY, as
    openssl's -newkey names them with their options (elliptic by default;
    an RSA key's signatures, unlike those, come out the same every time)."""

    EC = ("ec", "-pkeyopt", "ec_paramgen_curve:prime256v1")

    def __init__(self, folder: pathlib.Path, name: str, key=EC):
        folder.mkdir(mode=0o700)
        self.folder = folder
        self.key = key
        self.certificate = folder / "authority.crt"
        openssl("req", "-x509", "-newkey", *key,
                "-nodes", "-keyout", "authority.key", "-out", self.certificate.name,
                "-days", DAYS, "-subj", f"/CN={name}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)

    def server(self, address: str) -> tuple[pathlib.Path, pathlib.Path]:
        """A certificate for the server at the IP address ADDRESS, signed by
        this authority, and its key."""
        name = f"server-{address}"
        return self.issue(name, address, f"subjectAltName=IP:{address}\nextendedKeyUsage=serverAuth\n")

    def code_signing(self, signer: str, password: str) -> pathlib.Path:
        """A code-signing certificate for SIGNER, signed by this authority,
        with its key and the authority's certificate in a PKCS#12 file under
        PASSWORD."""
        certificate, key = self.issue("signer", signer, "extendedKeyUsage=codeSigning\n")
        openssl("pkcs12", "-export", "-inkey", key.name, "-in", certificate.name,
                "-certfile", self.certificate.name, "-out", "signer.p12",
                "-passout", "env:PKCS12_PASSWORD", cwd=self.folder,
                environment={"PKCS12_PASSWORD": password})
        return self.folder / "signer.p12"

    def issue(self, name: str, subject: str, extensions: str) -> tuple[pathlib.Path, pathlib.Path]:
        """A certificate for SUBJECT with EXTENSIONS (openssl's lines),
        signed by this authority, and its key: NAME.crt and NAME.key."""
        openssl("req", "-newkey", *self.key, "-nodes", "-keyout", f"{name}.key",
                "-out", f"{name}.csr", "-subj", f"/CN={subject}", cwd=self.folder)
        (self.folder / f"{name}.ext").write_text(
            "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n" + extensions)
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", self.certificate.name,
                "-CAkey", "authority.key", "-CAcreateserial",
                "-days", DAYS, "-extfile", f"{name}.ext", "-out", f"{name}.crt", cwd=self.folder)
        return self.folder / f"{name}.crt", self.folder / f"{name}.key"
