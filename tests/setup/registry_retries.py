#!/usr/bin/env python3
"""The steps that fetch from a package registry, run as the tests, CI and
tests/install-prerequisites run them (through tests/lib/with-retries), against
a server on 127.0.0.1 that fails them once: where the network failed (the
connection closed with nothing sent, the file cut off half way, or "503
Service Unavailable"), the step says it tries again and then succeeds;
where the request itself is refused (a package that does not exist, a
signature from a key not trusted, a tarball that is not the one locked),
it fails at once, without trying again.

The tools: apt-get, with a repository of one small package made and signed
here (with its own retries off, so that one lost download fails it); npm
ci, from a lockfile that names a tarball served here (its retries off too);
and debootstrap --download-only, through a server here that passes every
request on to the Debian archive this machine installs from. Needs root
(debootstrap), apt-ftparchive, gpg, npm and debootstrap.
"""

import base64
import hashlib
import http.server
import json
import os
import pathlib
import re
import shutil
import subprocess
import tarfile
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

import local_server
import prerequisite
from debian_roots import archive, checked, run, this_release
from registry_fetch import retried
from signing_keys import Keyring

PACKAGE = "calculadora-fetch-test"
RETRYING = "with-retries: "


class FaultyServer(local_server.Server):
    """FOLDER, or UPSTREAM's files where given, served on 127.0.0.1; the
    first request whose path matches FAULTY gets FAULT instead: "drop"
    (the connection closed with nothing sent), "cut" (the file cut off
    half way) or "503"; faulted is its path. requests lists every path
    asked for."""

    def __init__(self, folder: pathlib.Path, fault: str, faulty: str,
                 upstream: str = ""):
        server = self
        self.requests = []
        self.faulted = ""
        lock = threading.Lock()

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *arguments):
                pass

            def do_GET(self):
                with lock:
                    server.requests.append(self.path)
                    fail = fault and not server.faulted and re.search(faulty, self.path)
                    if fail:
                        server.faulted = self.path
                if fail and fault == "drop":
                    self.close_connection = True
                elif fail and fault == "cut":
                    self.cut()
                elif fail:
                    self.send_error(503)
                elif upstream:
                    self.forward()
                else:
                    super().do_GET()

            def cut(self):
                """Half the file, of the length it announces, and the
                connection closed."""
                data = (folder / self.path.lstrip("/")).read_bytes()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[:len(data) // 2])
                self.close_connection = True

            def forward(self):
                try:
                    with urllib.request.urlopen(upstream + self.path, timeout=120) as answer:
                        status, body = answer.status, answer.read()
                except urllib.error.HTTPError as error:
                    status, body = error.code, b""
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        super().__init__(folder, Handler)


class RegistryRetries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            prerequisite.missing("not root: debootstrap needs root")
        prerequisite.programs(("debootstrap", "debootstrap"), ("gpg", "gnupg"),
                              ("apt-ftparchive", "apt-utils"), ("npm", "npm"))
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="calculadora-retries-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.environment = {**os.environ, "CALCULADORA_FETCH_PAUSE": "1"}
        cls.key = Keyring(cls.scratch / "key", "calculadora-fetch-test")
        cls.addClassCleanup(cls.key.close)
        cls.other_key = Keyring(cls.scratch / "other-key", "someone-else")
        cls.addClassCleanup(cls.other_key.close)
        cls.apt_repository = cls.make_apt_repository()
        cls.npm_tarball = cls.make_npm_tarball()

    @classmethod
    def make_apt_repository(cls) -> pathlib.Path:
        """A flat apt repository of PACKAGE, signed by the test's key."""
        tree = cls.scratch / "package"
        (tree / "DEBIAN").mkdir(parents=True)
        (tree / "DEBIAN/control").write_text(
            f"Package: {PACKAGE}\nVersion: 1.0\nArchitecture: all\n"
            "Maintainer: calculadora developers <calculadora@example.org>\n"
            "Description: a package to fetch\n")
        repository = cls.scratch / "apt-repository"
        repository.mkdir()
        checked(["dpkg-deb", "--root-owner-group", "--build", str(tree),
                 str(repository / f"{PACKAGE}_1.0_all.deb")])
        (repository / "Packages").write_text(
            checked(["apt-ftparchive", "packages", "."], cwd=repository))
        (repository / "Release").write_text(checked(["apt-ftparchive", "release", "."],
                                                    cwd=repository))
        cls.key.sign(repository / "Release")
        keyring = cls.scratch / "key.gpg"
        cls.key.gpg("--yes", "--output", str(keyring), "--export", cls.key.fingerprint)
        cls.keyring = keyring
        return repository

    @classmethod
    def make_npm_tarball(cls) -> pathlib.Path:
        """PACKAGE as npm packs it."""
        tree = cls.scratch / "npm-package"
        tree.mkdir()
        (tree / "package.json").write_text(json.dumps({"name": PACKAGE, "version": "1.0.0"}))
        tarball = cls.scratch / "npm-registry" / f"{PACKAGE}-1.0.0.tgz"
        tarball.parent.mkdir()
        with tarfile.open(tarball, "w:gz") as archive_file:
            archive_file.add(tree / "package.json", "package/package.json")
        return tarball

    def step(self, command, **options) -> subprocess.CompletedProcess:
        """COMMAND run as the suite runs a step that fetches."""
        return run(retried(command), env=self.environment, **options)

    def assert_outcome(self, result, fetched: bool, server: FaultyServer):
        """FETCHED: it said it tries again, asked for what failed again and
        succeeded; else it failed and did not try again."""
        if fetched:
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertRegex(result.stdout, RETRYING + r".* failed on the network .*; "
                             r"trying again in 1 s \(attempt 2 of 4\)")
            self.assertEqual(server.requests.count(server.faulted), 2, server.requests)
            print(re.search(r"^with-retries: .*", result.stdout, re.MULTILINE).group())
        else:
            self.assertNotEqual(result.returncode, 0, result.stdout)
            self.assertNotIn(RETRYING, result.stdout)

    def apt_get(self, folder: pathlib.Path, server: FaultyServer, *arguments) -> list:
        """apt-get ARGUMENTS with lists, caches and sources of its own in
        FOLDER, its repository SERVER, and its own retries off."""
        state = folder / "state"
        if not state.exists():
            for sub in ("state/lists/partial", "cache/archives/partial", "downloads"):
                (folder / sub).mkdir(parents=True)
            (folder / "sources.list").write_text(
                f"deb [signed-by={self.keyring}] {server.url} ./\n")
        options = {"Dir::Etc::SourceList": folder / "sources.list",
                   "Dir::Etc::SourceParts": folder / "none", "Dir::State": state,
                   "Dir::Cache": folder / "cache", "Acquire::Retries": "0",
                   "APT::Sandbox::User": "root"}
        return ["apt-get", *(f"-o{name}={value}" for name, value in options.items()), *arguments]

    def test_apt_get(self):
        cases = (
            # name, how the first request for FAULTY fails (where it
            # does), what is refused (where nothing fails), the step. (A
            # connection closed with nothing sent apt opens again itself.)
            ("an index cut off", "cut", r"InRelease$", "", "update"),
            ("an index busy", "503", r"InRelease$", "", "update"),
            ("a .deb cut off", "cut", r"\.deb$", "", "download"),
            ("a .deb busy", "503", r"\.deb$", "", "download"),
            ("signed by a key not trusted", "", "", "signature", "update"),
            ("a package that does not exist", "", "", "package", "download"),
        )
        for name, fault, faulty, refused, step in cases:
            with self.subTest(case=name):
                folder = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="apt-"))
                served = shutil.copytree(self.apt_repository, folder / "served")
                if refused == "signature":
                    self.other_key.sign(served / "Release")
                with FaultyServer(served, fault, faulty) as server:
                    update = self.apt_get(folder, server, "update")
                    if step == "update":
                        result = self.step(update)
                    else:
                        checked(update, env=self.environment)
                        wanted = "calculadora-no-such-package" if refused else PACKAGE
                        result = self.step(self.apt_get(folder, server, "download", wanted),
                                           cwd=folder / "downloads")
                    self.assert_outcome(result, bool(fault), server)
                    if step == "download" and fault:
                        self.assertTrue(list((folder / "downloads").glob("*.deb")))

    def test_npm_ci(self):
        data = self.npm_tarball.read_bytes()
        cases = (
            # name, how the tarball's first request fails (where it does)
            ("a tarball's connection closed", "drop"),
            ("a tarball cut off", "cut"),
            ("a tarball busy", "503"),
            ("a tarball that is not the one locked", ""),
        )
        for name, fault in cases:
            with self.subTest(case=name):
                folder = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="npm-"))
                served = shutil.copytree(self.npm_tarball.parent, folder / "served")
                # Where nothing fails, the lockfile names another tarball.
                locked = data if fault else data + b"\0"
                with FaultyServer(served, fault, r"\.tgz$") as server:
                    project = folder / "project"
                    project.mkdir()
                    self.write_npm_project(project, f"{server.url}{self.npm_tarball.name}", locked)
                    result = self.step(["npm", "ci", "--no-audit", "--no-fund", "--fetch-retries=0",
                                        f"--cache={folder / 'cache'}", f"--registry={server.url}"],
                                       cwd=project)
                    self.assert_outcome(result, bool(fault), server)
                    if fault:
                        self.assertTrue((project / "node_modules" / PACKAGE / "package.json").exists())

    @staticmethod
    def write_npm_project(project: pathlib.Path, resolved: str, tarball: bytes):
        """A project whose lockfile names the tarball at RESOLVED, with
        TARBALL's integrity."""
        integrity = "sha512-" + base64.b64encode(hashlib.sha512(tarball).digest()).decode()
        dependencies = {PACKAGE: "1.0.0"}
        (project / "package.json").write_text(json.dumps(
            {"name": "fetcher", "version": "1.0.0", "dependencies": dependencies}))
        (project / "package-lock.json").write_text(json.dumps({
            "name": "fetcher", "version": "1.0.0", "lockfileVersion": 3, "requires": True,
            "packages": {
                "": {"name": "fetcher", "version": "1.0.0", "dependencies": dependencies},
                f"node_modules/{PACKAGE}": {"version": "1.0.0", "resolved": resolved,
                                            "integrity": integrity},
            }}))

    def test_debootstrap(self):
        try:
            mirror = archive()
        except OSError as problem:
            prerequisite.missing(f"no Debian archive to debootstrap from: {problem}")
        cases = (
            # name, how the first request for FAULTY fails (where it
            # does), debootstrap's options
            ("a package busy", "503", r"/pool/.*\.deb$", []),
            ("signed by a key not trusted", "", "", [f"--keyring={self.keyring}"]),
            ("a package that does not exist", "", "", ["--include=calculadora-no-such-package"]),
        )
        for name, fault, faulty, options in cases:
            with self.subTest(case=name):
                folder = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="debootstrap-"))
                with FaultyServer(folder, fault, faulty, upstream=mirror) as server:
                    result = self.step(["debootstrap", "--download-only", "--variant=minbase",
                                        *options, this_release(), str(folder / "root"),
                                        server.url.rstrip("/")])
                    self.assert_outcome(result, bool(fault), server)


if __name__ == "__main__":
    unittest.main(verbosity=2)
