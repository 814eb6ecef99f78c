#!/usr/bin/env python3
"""The apt repository as a user meets it, in fresh minimal Debian 12 and 13
roots (debootstrap --variant=minbase) that reach it over HTTPS on
127.0.0.1, as they would reach the publisher's host.

The test makes a throwaway signing key in a GNUPGHOME of its own, and with
it the repository of the .deb files in the package folders it is given,
by the apt workflow in a clone of the committed project; then the next
version (a changelog entry of its own in another clone), built and
published into the same repository. It serves them with a certificate
for 127.0.0.1 from a throwaway certificate authority, which each root
trusts as an organisation's own authority is trusted (in
/usr/local/share/ca-certificates/, taken in by update-ca-certificates; in
the ARM roots the test does what the script would, which under qemu is
slow).
In each root:

- README.md's commands (the block tagged `apt`, with the publisher's
  host replaced by the test's server) install the program, which runs the
  example dialogue; then `apt update && apt upgrade` brings the next;
- the signing key replaced as docs/releasing.md says: signed by both
  keys while the user fetches the key file again, then by the new one;
- without its signing key, or with one gpg does not have, the apt
  workflow makes no repository.

What must be refused is apt_refusals.py's, on a repository made and
served as here (PublishedRepository).

Where the repository holds an arm64 or an armhf .deb, README.md's commands
install it in a root of that architecture of the release the test runs on
too, and it runs the example dialogue there: the root's programs, apt's
and the one installed, run through qemu's binfmt registration (see
debian_root.py), on the processor the cross build's tests run on
(QEMU_CPU: a Cortex-A53, and a Raspberry Pi 2's Cortex-A7). The rest does
not depend on the architecture, and is tested in this machine's roots only.

The roots are of the Debian releases from the one the test runs on: a
.deb built on Debian 13 needs its libraries, which Debian 12 lacks. Each
root is unpacked afresh from a debootstrap made once per release and
architecture and kept as a tarball in root's own cache,
/var/cache/calculadora/debootstrap/ (refused where others than root could
have written it: tests/lib/debian_roots.py), and removed after its case,
as are the keys, whether the case passes or not. Needs root, debootstrap
and Debian's archive (for the first debootstrap), gpg, apt-ftparchive and
openssl; the ARM roots, that registration (without it, that test is
skipped, a failure under CI).

Usage: apt_repository.py PACKAGE_FOLDER...
"""

import atexit
import contextlib
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

import committed_tree
import prerequisite
import readme_blocks
import transcript
from apt_publishing import Server, changelog_date, next_version
from certificate_authority import Authority
from debian_roots import (Root, archive, cached_root, checked, kernel_runs, remove_folder,
                          root_tarball, run, this_release)
from signing_keys import Keyring

# The Debian releases whose roots the repository is tested in, oldest
# first.
RELEASES = ("bookworm", "trixie")
# The host README.md's commands name, which the publisher replaces.
PLACEHOLDER = "https://apt.example.org"
# What README.md's commands install first: in the roots, which have no
# Debian archive to install from, debootstrap has put it there.
INCLUDED = ("sudo", "curl", "ca-certificates")
# The architectures of the roots that are not this machine's.
FOREIGN = ("arm64", "armhf")
# The address the test serves on, which its certificate names.
ADDRESS = "127.0.0.1"
POOL = pathlib.Path("pool/main/c/calculadora")
DISTS = pathlib.Path("dists/stable")
PACKAGE_FOLDERS = []


def installable_releases() -> tuple[str, ...]:
    """The RELEASES from this machine's own on: a .deb built here depends on
    the versions of the libraries it was built with (dpkg-shlibdeps), which
    an older release does not have."""
    codename = this_release()
    if codename not in RELEASES:
        return RELEASES
    older = RELEASES[:RELEASES.index(codename)]
    if older:
        print(f"built on {codename}, the .deb is not for {', '.join(older)}: no root of it")
    return RELEASES[RELEASES.index(codename):]


def readme_commands() -> str:
    """The block of README.md that sets apt up and installs the program,
    the one tagged `apt`."""
    return readme_blocks.block("apt")


def trust_as_update_ca_certificates(root: pathlib.Path, local: pathlib.Path):
    """What update-ca-certificates does in ROOT for the one certificate
    LOCAL that it adds (ROOT's path, in /usr/local/share/ca-certificates/),
    done here: its link in /etc/ssl/certs, the link named by its subject's
    hash, and the certificate at the end of the bundle. Under qemu the
    script itself takes half a minute, starting a process for each of the
    certificates it already has."""
    certs = root / "etc/ssl/certs"
    pem = certs / f"{local.stem}.pem"
    pem.symlink_to(f"/{local}")
    subject = checked(["openssl", "x509", "-noout", "-subject_hash", "-in", str(root / local)])
    (certs / f"{subject.strip()}.0").symlink_to(pem.name)
    text = (root / local).read_text()
    with (certs / "ca-certificates.crt").open("a") as bundle:
        bundle.write(text if text.endswith("\n") else text + "\n")


def interrupt(*_):
    raise KeyboardInterrupt


class PublishedRepository(unittest.TestCase):
    """The repository made and served, the roots ready (apt_refusals.py's
    too). NEXT: the next version built and published as well, and the
    key replaced; FOREIGN_ROOTS: the ARM roots too."""

    NEXT = True
    FOREIGN_ROOTS = True

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            prerequisite.missing("not root: the roots need debootstrap, chroot and mount")
        prerequisite.programs(("debootstrap", "debootstrap"), ("gpg", "gnupg"),
                              ("apt-ftparchive", "apt-utils"), ("dpkg-deb", "dpkg"),
                              ("openssl", "openssl"))
        cls.debs = sorted(path for folder in PACKAGE_FOLDERS
                          for path in pathlib.Path(folder).glob("*.deb"))
        if not cls.debs:
            prerequisite.missing(f"no .deb in {' '.join(PACKAGE_FOLDERS)}: "
                                 "cmake --workflow --preset package makes it")
        # SIGTERM (ctest's timeout) ends the test as Ctrl+C does: the root
        # in use is removed on the way out, the rest at exit.
        signal.signal(signal.SIGTERM, interrupt)
        atexit.register(cls.tearDownClass)
        cls.releases = installable_releases()
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="calculadora-apt-", dir="/var/tmp"))
        cls.keys = []
        cls.server = None
        cls.foreign = {architecture: cls.foreign_release(architecture)
                       for architecture in FOREIGN if cls.FOREIGN_ROOTS}
        cls.prepare()

    @classmethod
    def foreign_release(cls, architecture: str) -> tuple[str, str]:
        """The release of the root of ARCHITECTURE; or "" and what this
        machine lacks for it, or "" and "" where there is no .deb of it."""
        debs = [deb for deb in cls.debs if deb.name.endswith(f"_{architecture}.deb")]
        if not debs:
            return "", ""
        program = cls.scratch / architecture
        checked(["dpkg-deb", "--extract", str(debs[0]), str(program)])
        if not kernel_runs(program / "usr/bin/calculadora"):
            return "", (f"the kernel cannot start an {architecture} program: qemu is not "
                        "registered with binfmt_misc (update-binfmts --enable)")
        return cls.releases[0], ""

    @classmethod
    def prepare(cls):
        scratch = cls.scratch
        mirror = archive()
        roots = [threading.Thread(target=cls.keep_failure, args=(cached_root, release, mirror,
                                                                  scratch, "", INCLUDED))
                 for release in cls.releases]
        roots += [threading.Thread(target=cls.keep_failure, args=(
                      cached_root, release, mirror, scratch, architecture, INCLUDED))
                  for architecture, (release, _) in cls.foreign.items() if release]
        cls.failures = []
        for thread in roots:
            thread.start()

        # The release's key, and the one that replaces it.
        cls.key = Keyring(scratch / "release-keys", "calculadora-test", "calculadora-next")
        cls.keys.append(cls.key)
        cls.other_key = Keyring(scratch / "other-key", "someone-else")
        cls.keys.append(cls.other_key)
        # The authority the roots trust, and the server's certificate from it.
        cls.authority = Authority(scratch / "authority", "calculadora test authority")
        cls.server = Server(scratch / "served", *cls.authority.server(ADDRESS))
        cls.other_authority = Authority(scratch / "other-authority", "someone else's authority")
        revision = committed_tree.commit()
        environment = {name: value for name, value in cls.key.environment.items()
                       if name != "SOURCE_DATE_EPOCH"}
        environment["CALCULADORA_SIGNING_KEY"] = cls.key.fingerprint
        cls.environment = environment
        cls.repository = scratch / "repository"

        # The version of the packages given, by the apt workflow.
        cls.first = committed_tree.clone(revision, scratch / "first")
        cls.first_version = committed_tree.version(cls.first)
        cls.publish(cls.first, PACKAGE_FOLDERS)
        cls.first_repository = cls.snapshot(cls.first_version)
        if cls.NEXT:
            cls.prepare_next(revision)

        for thread in roots:
            thread.join()
        if cls.failures:
            raise cls.failures[0]

    @classmethod
    def prepare_next(cls, revision: str):
        scratch = cls.scratch
        environment = cls.environment
        # The next one: a changelog entry and the version, built and published.
        second = committed_tree.clone(revision, scratch / "second")
        cls.second_version = next_version(second)
        changelog = second / "packaging/debian/changelog"
        for command in committed_tree.workflow_steps(second, "package"):
            checked(command, cwd=second, env=environment)
        second_packages = [str(second / "build/package/packages")]
        cls.publish(second, second_packages)
        cls.second_repository = cls.snapshot(cls.second_version)
        cls.second_changelog = changelog
        cls.second_debs = sorted((second / "build/package/packages").glob("*.deb"))

        # The key replaced: signed by both for a while, then by the new one.
        cls.rotation = []
        for signers in (cls.key.fingerprints, cls.key.fingerprints[1:]):
            cls.publish(second, second_packages,
                        {**environment, "CALCULADORA_SIGNING_KEY": " ".join(signers)})
            cls.rotation.append(cls.snapshot(f"signed-by-{len(signers)}"))

    @classmethod
    def keep_failure(cls, function, *arguments):
        try:
            function(*arguments)
        except Exception as error:  # raised again by prepare()
            cls.failures.append(error)

    @classmethod
    def publish(cls, clone: pathlib.Path, folders: list[str], environment=None) -> str:
        """The apt workflow's steps in CLONE, into the test's repository."""
        commands = committed_tree.workflow_steps(clone, "apt")
        commands[0] += [f"-DCALCULADORA_APT_PACKAGES={';'.join(folders)}",
                        f"-DCALCULADORA_APT_REPOSITORY={cls.repository}",
                        f"-DCALCULADORA_APT_URL={cls.server.url}"]
        return "".join(checked(command, cwd=clone, env=environment or cls.environment)
                       for command in commands)

    @classmethod
    def snapshot(cls, name: str) -> pathlib.Path:
        """A copy of the repository as it is now."""
        return shutil.copytree(cls.repository, cls.scratch / f"published-{name}")

    @classmethod
    def tearDownClass(cls):
        """Once, whether the tests ran or not: the server stopped, the keys'
        agents ended, and the keys, repositories and roots removed."""
        if cls.server:
            cls.server.close()
            cls.server = None
        for key in cls.keys:
            key.close()
        cls.keys = []
        if cls.scratch.exists():
            remove_folder(cls.scratch)

    @contextlib.contextmanager
    def root(self, release: str, architecture: str = ""):
        """A fresh root that trusts the test's authority."""
        tarball = root_tarball(release, architecture, INCLUDED)
        root = Root(self.scratch / f"root-{tarball.parent.name}", architecture)
        try:
            root.unpack(tarball)
            local = pathlib.Path("usr/local/share/ca-certificates/calculadora-test.crt")
            shutil.copy(self.authority.certificate, root.folder / local)
            if architecture:
                trust_as_update_ca_certificates(root.folder, local)
            else:
                trusted = root.shell("update-ca-certificates")
                self.assertEqual(trusted.returncode, 0, trusted.stdout)
            yield root
        finally:
            root.remove()

    def readme_in(self, root: Root, url: str = "", commands: str = "") -> subprocess.CompletedProcess:
        """README.md's commands (or those COMMANDS of them), run in ROOT
        against the test's server (or the one at URL)."""
        return root.shell((commands or readme_commands()).replace(PLACEHOLDER,
                                                                  url or self.server.url))

    def assert_dialogue(self, root: Root):
        example = transcript.case("example_one_per_line")
        (root.folder / "root/numbers").write_bytes(example.read_bytes())
        dialogue = root.shell("calculadora </root/numbers >/root/dialogue")
        self.assertEqual(dialogue.returncode, 0, dialogue.stdout)
        self.assertEqual((root.folder / "root/dialogue").read_bytes(),
                         transcript.expected_output(example, "linux"))


class AptRepository(PublishedRepository):
    def test_repository(self):
        def architectures(debs):
            return {deb.stem.rsplit("_", 1)[1] for deb in debs}

        first = dict.fromkeys(architectures(self.debs), self.first_version)
        cases = (
            (self.first_repository, committed_tree.SOURCE / "packaging/debian/changelog", first),
            # The next version where it was built; the first stays where it is the
            # newest.
            (self.second_repository, self.second_changelog,
             {**first, **dict.fromkeys(architectures(self.second_debs), self.second_version)}),
        )
        for repository, changelog, newest in cases:
            with self.subTest(repository=repository.name):
                release = (repository / DISTS / "Release").read_text()
                # The date of the source, not of the day it was made.
                self.assertIn(f"\nDate: {changelog_date(changelog)}\n", release)
                listed = re.search(r"^Architectures: (.*)$", release, re.MULTILINE).group(1)
                self.assertEqual(listed.split(), sorted(newest))
                indexes = ""
                for architecture, version in newest.items():
                    index = repository / DISTS / "main" / f"binary-{architecture}" / "Packages"
                    indexes += index.read_text()
                    self.assertEqual(re.findall(r"^Version: (.*)$", index.read_text(), re.MULTILINE),
                                     [version])
                # The pool holds what the indexes name, and nothing older.
                self.assertEqual(sorted(path.name for path in (repository / POOL).iterdir()),
                                 sorted(re.findall(r"^Filename: .*/(.*)$", indexes, re.MULTILINE)))
                verify = run(["gpgv", "--keyring", str(repository / "calculadora.gpg"),
                              str(repository / DISTS / "InRelease")])
                self.assertEqual(verify.returncode, 0, verify.stdout)
                self.assertEqual((repository / "calculadora.sources").read_text(),
                                 f"Types: deb\nURIs: {self.server.url}\nSuites: stable\n"
                                 "Components: main\nSigned-By: /etc/apt/keyrings/calculadora.gpg\n")

    def test_no_signing_key(self):
        cases = {
            "": "No signing key: set the environment variable CALCULADORA_SIGNING_KEY",
            self.other_key.fingerprint: f"gpg has no secret key {self.other_key.fingerprint}",
        }
        for key, message in cases.items():
            with self.subTest(key=key):
                environment = {**self.environment, "CALCULADORA_SIGNING_KEY": key}
                with self.assertRaises(RuntimeError) as failure:
                    self.publish(self.first, PACKAGE_FOLDERS, environment)
                self.assertIn(message, re.sub(r"\s+", " ", str(failure.exception)))

    def test_install_and_update(self):
        for release in self.releases:
            with self.subTest(release=release), self.root(release) as root:
                self.server.serve(self.first_repository)
                setup = self.readme_in(root)
                self.assertEqual(setup.returncode, 0, setup.stdout)
                self.assertEqual(root.installed(), self.first_version)
                self.assert_dialogue(root)

                self.server.serve(self.second_repository)
                update = root.shell("apt update && apt upgrade -y")
                self.assertEqual(update.returncode, 0, update.stdout)
                self.assertEqual(root.installed(), self.second_version, update.stdout)
                changelog = root.shell("zcat /usr/share/doc/calculadora/changelog.gz")
                self.assertTrue(changelog.stdout.startswith(f"calculadora ({self.second_version}) "))
                self.assert_dialogue(root)

    def test_install_on_arm(self):
        # The index and the .deb of an architecture that is not this
        # machine's, as an ARM machine's apt picks them.
        for architecture, (release, missing) in self.foreign.items():
            with self.subTest(architecture=architecture):
                if not release:
                    # As prerequisite.missing() has it, for this case alone.
                    if missing and os.environ.get("CI") == "true":
                        self.fail(f"{missing}, and CI must have it")
                    self.skipTest(missing or f"no {architecture} .deb among the packages")
                with self.root(release, architecture) as root:
                    self.server.serve(self.first_repository)
                    setup = self.readme_in(root)
                    self.assertEqual(setup.returncode, 0, setup.stdout)
                    installed = root.shell(
                        "dpkg-query --showformat='${Architecture}' --show calculadora")
                    self.assertEqual(installed.stdout, architecture)
                    self.assertEqual(root.installed(), self.first_version, setup.stdout)
                    self.assert_dialogue(root)
                    print(f"{architecture} root, {root.emulation or 'qemu by default'}: "
                          f"installed {self.first_version}, the example dialogue runs")

    def test_key_rotation(self):
        # As docs/releasing.md has it: the repository signed by the old key
        # and the new one while users fetch the key file again, then by the
        # new one alone.
        fetch_key = next(line for line in readme_commands().splitlines()
                         if line.endswith("/calculadora.gpg")).replace(PLACEHOLDER, self.server.url)
        both, new_only = self.rotation
        for release in self.releases:
            with self.subTest(release=release), self.root(release) as root:
                self.server.serve(self.first_repository)
                setup = self.readme_in(root)
                self.assertEqual(setup.returncode, 0, setup.stdout)
                self.server.serve(both)
                update = root.shell("apt update && apt upgrade -y")
                self.assertEqual(update.returncode, 0, update.stdout)
                self.assertEqual(root.installed(), self.second_version, update.stdout)
                fetched = root.shell(fetch_key)
                self.assertEqual(fetched.returncode, 0, fetched.stdout)
                self.server.serve(new_only)
                update = root.shell("apt update")
                self.assertEqual(update.returncode, 0, update.stdout)
                self.assertNotRegex(update.stdout, r"(?m)^(W|E|Warning|Error):")



if __name__ == "__main__":
    PACKAGE_FOLDERS[:] = [argument for argument in sys.argv[1:] if not argument.startswith("-")]
    unittest.main(argv=[sys.argv[0], *(a for a in sys.argv[1:] if a.startswith("-"))],
                  verbosity=2)
