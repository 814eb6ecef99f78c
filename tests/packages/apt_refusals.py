#!/usr/bin/env python3
"""The apt repository refused where it is not the publisher's, in fresh
minimal Debian 12 and 13 roots, made, served and trusted as
apt_repository.py makes, serves and trusts it (its PublishedRepository,
of the first version only, and in this machine's roots only: nothing
here depends on the architecture):

- what must be refused is refused, with apt's own error and nothing
  installed: an index changed after signing, a repository signed by
  another key, and a .deb in the pool that is not the one the index names
  (one byte of it changed);
- a server whose certificate the root does not trust (of another
  authority, or for another address) is refused by curl, README.md's
  commands stopping there, and by apt, given the files curl would have
  fetched, with nothing installed.

Needs what apt_repository.py needs but qemu.

Usage: apt_refusals.py PACKAGE_FOLDER...
"""

import pathlib
import re
import shutil
import sys
import unittest

import apt_repository
from apt_publishing import Server, rehash, resign_body
from apt_repository import ADDRESS, DISTS, POOL, readme_commands
from debian_roots import checked


class AptRefusals(apt_repository.PublishedRepository):
    NEXT = False
    FOREIGN_ROOTS = False

    def test_untrusted_certificates(self):
        # curl stops README.md's commands; apt, given the files curl would
        # have fetched, reads nothing from the server either.
        without_curl = "\n".join(line for line in readme_commands().splitlines()
                                  if "curl -fsSL" not in line)
        # apt's words: with GnuTLS (Debian 12), and with OpenSSL (13).
        apt_error = r"Certificate verification failed|certificate verify failed"
        cases = (
            ("another authority's", self.other_authority.server(ADDRESS),
             r"SSL certificate problem: unable to get local issuer"),
            ("another address's", self.authority.server("127.0.0.2"),
             r"no alternative certificate subject name matches"),
        )
        for release in self.releases:
            for name, certificate, curl_error in cases:
                with (self.subTest(release=release, certificate=name), self.root(release) as root,
                      Server(self.scratch / "served-untrusted", *certificate) as server):
                    server.serve(self.first_repository)
                    setup = self.readme_in(root, server.url)
                    self.assertNotEqual(setup.returncode, 0, setup.stdout)
                    self.assertRegex(setup.stdout, curl_error)
                    self.assertFalse((root.folder / "etc/apt/keyrings/calculadora.gpg").exists())

                    keyrings = root.folder / "etc/apt/keyrings"
                    keyrings.mkdir(parents=True, exist_ok=True)
                    shutil.copy(self.first_repository / "calculadora.gpg", keyrings)
                    (root.folder / "etc/apt/sources.list.d/calculadora.sources").write_text(
                        (self.first_repository / "calculadora.sources").read_text().replace(
                            self.server.url, server.url))
                    # A refused certificate is no network failure: apt's
                    # tries again, 14 s of them, would find it the same.
                    (root.folder / "etc/apt/apt.conf.d/90calculadora-test").write_text(
                        'Acquire::Retries "0";\n')
                    apt = self.readme_in(root, server.url, without_curl)
                    self.assertNotEqual(apt.returncode, 0, apt.stdout)
                    self.assertRegex(apt.stdout, apt_error)
                    print(f"{release}, {name} certificate: "
                          f"{re.search(f'.*{curl_error}.*', setup.stdout).group().strip()}; "
                          f"{re.search(f'.*({apt_error}).*', apt.stdout).group().strip()}")
                    self.assertEqual(root.installed(), "", apt.stdout)

    def test_refusals(self):
        # What the roots install: the .deb of this machine's architecture.
        native = checked(["dpkg", "--print-architecture"]).strip()

        def native_deb(debs):
            (deb,) = (deb for deb in debs if deb.name.endswith(f"_{native}.deb"))
            return deb

        def changed_index(served: pathlib.Path):
            packages = served / DISTS / f"main/binary-{native}/Packages"
            packages.write_text(packages.read_text().replace("Description: ", "Description: changed, ", 1))
            checked(["gzip", "-9nkf", str(packages)])
            rehash(served / DISTS / "Release")
            resign_body(served / DISTS / "Release")

        def other_key(served: pathlib.Path):
            self.other_key.sign(served / DISTS / "Release")

        def other_deb(served: pathlib.Path):
            deb = served / POOL / native_deb(self.debs).name
            changed = bytearray(deb.read_bytes())
            changed[-1] ^= 0xFF
            deb.write_bytes(changed)

        cases = (
            ("an index changed after signing", changed_index,
             r"BADSIG|Message has been manipulated"),
            ("signed by another key", other_key, r"NO_PUBKEY|Missing key"),
            ("a .deb that is not the one indexed", other_deb,
             r"Hash Sum mismatch|File has unexpected size"),
        )
        for release in self.releases:
            for name, change, error in cases:
                with self.subTest(release=release, case=name), self.root(release) as root:
                    change(self.server.serve(self.first_repository))
                    setup = self.readme_in(root)
                    self.assertNotEqual(setup.returncode, 0, setup.stdout)
                    self.assertRegex(setup.stdout, error)
                    print(f"{release}, {name}: " + "; ".join(
                        line for line in setup.stdout.splitlines() if re.search(error, line)))
                    self.assertEqual(root.installed(), "", setup.stdout)
                    self.assertFalse((root.folder / "usr/bin/calculadora").exists())


if __name__ == "__main__":
    apt_repository.PACKAGE_FOLDERS[:] = [argument for argument in sys.argv[1:]
                                         if not argument.startswith("-")]
    unittest.main(argv=[sys.argv[0], *(a for a in sys.argv[1:] if a.startswith("-"))],
                  verbosity=2)
