#!/usr/bin/env python3
"""The Debian source package, for distributions, as Debian's own tools take
it, in fresh minimal Debian 12 and 13 roots.

The source workflow and the target debian_source_package, in a clone of
the committed project, make the .dsc (cmake/scripts/debian_source.cmake).
In each root, unpacked from the debootstrap that the apt repository's test
keeps (tests/lib/debian_roots.py), with Debian's archive:

- `apt-get build-dep` installs its declared build dependencies and
  build-essential, nothing else, and `dpkg-buildpackage`, as a user who is
  not root, builds it: every compilation with the flags that
  `dpkg-buildflags` gives there; on Debian 13 these make objects marked
  for IBT and SHSTK (the program itself is not: Debian 13's own Scrt1.o,
  crti.o and crtn.o are not marked, and the linker keeps a mark only where
  every object has it);
- lintian, the root's own, `--pedantic` with the info and experimental
  tags on the .changes, which names the .dsc and the .debs: not one tag
  but the overrides' own that an older lintian has no use for;
- autopkgtest (its `null` server in the root) runs debian/tests on the
  .deb: every transcript case, on the installed program;
- piuparts, this machine's, installs and purges the .deb in another copy
  of the root;
- uscan, with debian/watch, finds and downloads the release's tarball at
  the home page, the test's HTTPS server on 127.0.0.1 (its certificate from
  a throwaway authority that the root trusts) standing in for it.

apt's downloads are kept between runs in root's own cache,
/var/cache/calculadora/apt-archives/RELEASE, used only where root alone
could have written it, as the roots' cache is. Needs root, debootstrap,
dpkg-source, piuparts and openssl, and Debian's archive.
"""

import contextlib
import fcntl
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import committed_tree
import prerequisite
from apt_publishing import Server
from certificate_authority import Authority
from apt_repository import INCLUDED, RELEASES
from debian_roots import (Root, archive, cached_root, checked, extract, private_folder,
                          remove_folder, run)
from registry_fetch import retried

APT_ARCHIVES = pathlib.Path("/var/cache/calculadora/apt-archives")
BUILDER = "builder"
# What piuparts 1.1.7 leaves in a Debian 13 root for any package, an empty
# one too: debconf's folder of its own temporary files.
PIUPARTS_LEFT_ON_TRIXIE = "/var/cache/debconf/tmp.ci/"
# The one override that Debian 12's lintian, which knows no newer policy
# than the package's, has no use for.
UNUSED_ON_OLDER = re.compile(r"^I: calculadora source: unused-override "
                             r"out-of-date-standards-version ")


def interrupt(*_):
    raise KeyboardInterrupt


class Release:
    """What each step in the root of RELEASE gave."""

    def __init__(self, name: str):
        self.name = name
        self.steps: dict[str, subprocess.CompletedProcess] = {}
        self.failure = ""


class DebianSource(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            prerequisite.missing("not root: the roots need debootstrap, chroot and mount")
        prerequisite.programs(("debootstrap", "debootstrap"), ("dpkg-source", "dpkg-dev"),
                              ("piuparts", "piuparts"), ("openssl", "openssl"))
        signal.signal(signal.SIGTERM, interrupt)
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="calculadora-dsc-", dir="/var/tmp"))
        try:
            cls.prepare()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def prepare(cls):
        clone = committed_tree.clone(committed_tree.commit(), cls.scratch / "clone")
        for command in committed_tree.workflow_steps(clone, "source"):
            checked(command, cwd=clone)
        checked(["cmake", "--build", "--preset", "source", "--target", "debian_source_package"],
                cwd=clone)
        cls.packages = clone / "build/source/debian-source/packages"
        (cls.dsc,) = cls.packages.glob("*.dsc")
        # The home page, serving the release's tarball.
        cls.authority = Authority(cls.scratch / "authority", "calculadora test authority")
        cls.home = Server(cls.scratch / "home", *cls.authority.server("127.0.0.1"))
        (cls.scratch / "home").mkdir()
        (cls.tarball,) = (clone / "build/source/packages").glob("*.tar.gz")
        shutil.copy(cls.tarball, cls.scratch / "home")
        cls.mirror = archive()
        cls.releases = {name: Release(name) for name in RELEASES}
        threads = [threading.Thread(target=cls.in_root, args=(release,))
                   for release in cls.releases.values()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "home", None):
            cls.home.close()
        remove_folder(cls.scratch)

    @classmethod
    def in_root(cls, release: Release):
        try:
            cls.build_and_check(release)
        except Exception as problem:  # reported by every test of the release
            release.failure = f"{type(problem).__name__}: {problem}"

    @classmethod
    def build_and_check(cls, release: Release):
        tarball = cached_root(release.name, cls.mirror, cls.scratch, "", INCLUDED)
        root = Root(cls.scratch / f"root-{release.name}")
        with contextlib.ExitStack() as cleanup:
            cleanup.callback(root.remove)
            root.unpack(tarball)
            folder = root.folder
            (folder / "etc/apt/sources.list").write_text(
                f"deb {cls.mirror} {release.name} main\n")
            # apt's own user could not write to root's cache.
            (folder / "etc/apt/apt.conf.d/90calculadora").write_text(
                'APT::Sandbox::User "root";\n')
            downloads = private_folder(APT_ARCHIVES / release.name)
            (downloads / "partial").mkdir(mode=0o700, exist_ok=True)
            # One root at a time uses it: apt locks it and does not wait.
            lock = cleanup.enter_context(open(APT_ARCHIVES / f"{release.name}.lock", "a"))
            fcntl.flock(lock, fcntl.LOCK_EX)
            checked(["mount", "--bind", str(downloads), str(folder / "var/cache/apt/archives")])
            build = folder / "build"
            build.mkdir()
            for path in cls.packages.iterdir():
                shutil.copy(path, build)

            def shell(step, script, fetches=False, needed=True):
                """SCRIPT's result, as STEP's; where a step after it NEEDED it,
                its failure ends the release's steps."""
                command = ["chroot", str(folder), "/usr/bin/env", "-i", "HOME=/root",
                           "LANG=C.UTF-8", "DEBIAN_FRONTEND=noninteractive",
                           "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "/bin/bash", "-euo", "pipefail",
                           "-c", f"cd /build && {script}"]
                start = time.monotonic()
                result = run(retried(command) if fetches else command,
                             start_new_session=True, timeout=900)
                print(f"{release.name}: {step}, {time.monotonic() - start:.0f} s", flush=True)
                release.steps[step] = result
                if needed and result.returncode != 0:
                    raise RuntimeError(f"{step}: exit status {result.returncode}\n"
                                       f"{result.stdout[-6000:]}")
                return result

            def as_builder(script):
                return f"su {BUILDER} -c {shlex.quote(script)}"

            install = "apt-get install --yes --no-install-recommends"
            shell("update", "apt-get update", fetches=True)
            shell("build-dep", f"{install} build-essential && "
                  f"apt-get build-dep --yes --no-install-recommends ./{cls.dsc.name}", fetches=True)
            name, version = cls.dsc.stem.split("_")
            upstream = version.rsplit("-", 1)[0]
            tree = f"{name}-{upstream}"
            shell("build", f"useradd --create-home {BUILDER} && chown -R {BUILDER} /build && "
                  + as_builder(f"dpkg-source --extract {cls.dsc.name} && cd {tree} && "
                               "dpkg-buildpackage --unsigned-source --unsigned-changes"))
            shell("flags", as_builder(f"cd {tree} && dpkg-buildflags --get CXXFLAGS && "
                                      "dpkg-buildflags --get LDFLAGS"))
            shell("objects", f"for o in {tree}/obj-*/CMakeFiles/calculadora_objects.dir/src/*.o;"
                  " do echo \"$o: $(readelf --notes \"$o\" | grep 'x86 feature' || true)\"; done",
                  needed=False)
            shell("tools", f"{install} lintian autopkgtest devscripts", fetches=True)
            print(f"{release.name}:", shell("versions", "dpkg-query --show debhelper cmake g++ "
                                            "lintian autopkgtest").stdout.replace("\n", ", "))
            shell("lintian", "lintian --version && " + as_builder(
                "lintian --pedantic --display-info --display-experimental *.changes"),
                needed=False)
            debs = sorted(path.name for path in build.glob("calculadora_*.deb"))
            shell("autopkgtest", f"autopkgtest --output-dir=/tmp/autopkgtest ./{debs[0]} ./{tree}/ "
                  "-- null", fetches=True, needed=False)
            shutil.copy(cls.authority.certificate,
                        folder / "usr/local/share/ca-certificates/calculadora-test.crt")
            # The watch file's line, its home page the test's server.
            shell("uscan", f"update-ca-certificates && mkdir /tmp/uscan && "
                  f"sed -E '$ s|^[^ ]+/ |{cls.home.url}/ |' {tree}/debian/watch >/tmp/watch && "
                  "uscan --verbose --force-download --watchfile /tmp/watch --package calculadora "
                  "--upstream-version 0 --destdir /tmp/uscan && "
                  f"cmp /tmp/uscan/{name}_{upstream}.orig.tar.gz {name}_{upstream}.orig.tar.gz",
                  needed=False)
            deb = cls.scratch / f"{release.name}-{debs[0]}"
            shutil.copy(build / debs[0], deb)
        # piuparts, on another copy of the root, once the first is gone
        # (each takes a few hundred megabytes).
        piuparts_root = cls.scratch / f"piuparts-{release.name}"
        extract(tarball, piuparts_root)
        ignored = ["--ignore", PIUPARTS_LEFT_ON_TRIXIE] if release.name == "trixie" else []
        start = time.monotonic()
        release.steps["piuparts"] = run(retried([
            "piuparts", f"--existing-chroot={piuparts_root}", f"--distribution={release.name}",
            f"--mirror={cls.mirror} main", f"--tmpdir={cls.scratch}", "--no-eatmydata", *ignored,
            str(deb)]),
            start_new_session=True, timeout=900)
        print(f"{release.name}: piuparts, {time.monotonic() - start:.0f} s", flush=True)
        remove_folder(piuparts_root)

    def each_release(self, check):
        """CHECK(release) for each release, a subtest each."""
        for release in self.releases.values():
            with self.subTest(release=release.name):
                if release.failure:
                    self.fail(release.failure)
                check(release)

    def passed(self, release: Release, step: str):
        result = release.steps[step]
        self.assertEqual(result.returncode, 0, f"{step}:\n{result.stdout[-8000:]}")
        return result.stdout

    def test_builds_with_its_build_dependencies_and_the_release_flags(self):
        def check(release):
            self.passed(release, "update")
            self.passed(release, "build-dep")
            lines = self.passed(release, "build").splitlines()
            cxxflags, ldflags = self.passed(release, "flags").splitlines()
            compilations = [line for line in lines
                            if line.startswith("/usr/bin/c++ ") and " -c " in line]
            links = [line for line in lines
                     if line.startswith("/usr/bin/c++ ") and " -c " not in line]
            self.assertTrue(compilations and links, "\n".join(lines[-60:]))
            for line in compilations:
                self.assertIn(cxxflags, line)
            for line in links:
                self.assertIn(ldflags, line)
        self.each_release(check)

    def test_objects_marked_for_control_flow_protection_on_debian_13(self):
        def check(release):
            objects = self.passed(release, "objects").splitlines()
            self.assertTrue(objects)
            if release.name == "trixie":
                for line in objects:
                    self.assertIn("x86 feature: IBT, SHSTK", line)
        self.each_release(check)

    def test_lintian_finds_nothing(self):
        def check(release):
            output = self.passed(release, "lintian")
            tags = [line for line in output.splitlines()
                    if re.match(r"^[EWIPXO]: ", line) and not UNUSED_ON_OLDER.match(line)]
            self.assertEqual(tags, [], output)
        self.each_release(check)

    def test_autopkgtest_passes(self):
        def check(release):
            self.assertRegex(self.passed(release, "autopkgtest"), r"(?m)^transcripts +PASS")
        self.each_release(check)

    def test_uscan_finds_the_release_at_the_home_page(self):
        def check(release):
            self.passed(release, "uscan")
        self.each_release(check)

    def test_piuparts_installs_and_purges(self):
        def check(release):
            self.assertIn("PASS: All tests.", self.passed(release, "piuparts"))
        self.each_release(check)


if __name__ == "__main__":
    unittest.main(verbosity=2)
