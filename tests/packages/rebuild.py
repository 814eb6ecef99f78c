#!/usr/bin/env python3
"""Every package comes out the same, byte for byte, when built twice from
the same commit: in two folders at different paths, three days apart (by
faketime), under umask 022 and 002, under different TZ, LC_ALL and LANG,
and, where the test runs as root, by root and by nobody (in a folder of
its own in /var/tmp, with a temporary folder, TMPDIR, of its own: the
test's TMPDIR may be root's alone); with SOURCE_DATE_EPOCH set by
neither. Where disorderfs can mount a folder
(FUSE), the second build's folders list their entries in a random order. Where two files differ,
diffoscope shows where. Then SHA256SUMS in each packages folder lists
every package there, and sha256sum -c accepts it; and the download tables
of README.md and LEEME.md name exactly the packages made for users (all
but the source package).

Each WORKFLOW is a workflow preset of CMakePresets.json whose configure,
build and package steps are run as written there, without its tests
(BUILD_TESTING=OFF). What they leave in any build/*/packages/ folder is
compared, whatever it is; each ALSO is one more file or folder of the
build folder, compared as well, but for the files matching a SIGNATURE
pattern: a signature records when it was made. The apt workflow, which
needs a key, signs with one throwaway key, the same in both builds, made
for the test and removed with it; the others are given no key and no
certificate, and make their packages unsigned.

Usage: rebuild.py WORKFLOW... [--also BUILD_PATH]... [--signature PATTERN]...
"""

import argparse
import fnmatch
import os
import pathlib
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import committed_tree
import prerequisite
from signing_keys import Keyring

WORKFLOWS = []
ALSO = []
SIGNATURES = []
# The two builds' surroundings. The second, in a folder named as the source
# package unpacks, runs three days later, in a
# zone fourteen hours ahead (another date again), under another locale,
# and as another user where the test may choose one.
BUILDS = {
    "a/calculadora": {
        "umask": 0o022,
        "user": None,
        "clock": [],
        "environment": {"TZ": "UTC", "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"},
    },
    f"second-folder/calculadora-{committed_tree.version()}": {
        "umask": 0o002,
        "user": "nobody",
        "shuffled": True,
        "clock": ["faketime", "-f", "+3d"],
        "environment": {
            "TZ": "Pacific/Kiritimati",
            "LC_ALL": "es_ES.UTF-8",
            "LANG": "es_ES.UTF-8",
        },
    },
}


def runs_as(prefix: list[str]) -> bool:
    """Whether a program started through PREFIX runs at all."""
    probe = subprocess.run([*prefix, "true"], capture_output=True, check=False, timeout=60)
    return probe.returncode == 0


def other_user(surroundings: dict) -> "pwd.struct_passwd | None":
    """The account a build runs as where SURROUNDINGS name a user, the test
    runs as root and that user can run the build's clock; or None, the
    test's own."""
    user = surroundings["user"]
    if not (user and os.geteuid() == 0 and shutil.which("setpriv")):
        return None
    account = pwd.getpwnam(user)
    # A root folder that only root may enter (a chroot made in a folder
    # of mode 700) lets no other user load a program, and a /dev/shm
    # that is root's alone lets no other user run faketime.
    if not runs_as([*as_account(account), *surroundings["clock"]]):
        print(f"{user} cannot run {' '.join(surroundings['clock']) or 'programs'} here: "
              "that build runs as root")
        return None
    return account


def as_account(account: pwd.struct_passwd) -> list[str]:
    return ["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
            "--clear-groups"]


def build(clone: pathlib.Path, surroundings: dict, account: "pwd.struct_passwd | None",
          log: pathlib.Path, key: Keyring, gnupg: pathlib.Path) -> "str | None":
    """Builds every workflow in CLONE, as ACCOUNT if one is given, signing
    with KEY from its copy GNUPG; the failure, if one fails."""
    environment = {
        name: value for name, value in os.environ.items()
        if name != "SOURCE_DATE_EPOCH"
    }
    environment.update(surroundings["environment"])
    environment.update(GNUPGHOME=str(gnupg))
    prefix = surroundings["clock"]
    if account:
        # A temporary folder of its own: the one it inherits may be
        # root's alone (dpkg-deb makes its own folder in it).
        temporary = clone.parent.with_name(f"{clone.parent.name}.tmp")
        temporary.mkdir(mode=0o700)
        for folder in (clone.parent, gnupg, temporary):
            subprocess.run(["chown", "-R", f"{account.pw_uid}:{account.pw_gid}", str(folder)],
                           check=True, timeout=120)
        environment["HOME"] = str(clone.parent)
        environment["TMPDIR"] = str(temporary)
        print(f"the build in {clone} runs as {account.pw_name}")
        prefix = [*as_account(account), *prefix]
    with log.open("w", encoding="utf-8") as output:
        for workflow in WORKFLOWS:
            signing = {"CALCULADORA_SIGNING_KEY": key.fingerprint} if workflow == "apt" else {}
            for command in committed_tree.workflow_steps(clone, workflow):
                output.write(f"$ {' '.join(command)}\n")
                output.flush()
                result = subprocess.run(
                    prefix + command,
                    cwd=clone,
                    env={**environment, **signing},
                    stdout=output,
                    stderr=subprocess.STDOUT,
                    umask=surroundings["umask"],
                    check=False,
                    timeout=1200,
                )
                if result.returncode != 0:
                    return f"{' '.join(command)} failed in {clone}; its output:\n{log.read_text()}"
    return None


def made(clone: pathlib.Path) -> dict[str, pathlib.Path]:
    """What the builds left: the files in each packages folder, and ALSO."""
    files = {}
    for folder in sorted((clone / "build").glob("*/packages")):
        for path in sorted(folder.iterdir()):
            if path.is_file():
                files[str(path.relative_to(clone / "build"))] = path
    for name in ALSO:
        also = clone / "build" / name
        for path in sorted(also.rglob("*")) if also.is_dir() else [also]:
            relative = str(path.relative_to(clone / "build"))
            if any(fnmatch.fnmatchcase(relative, pattern) for pattern in SIGNATURES):
                print(f"not compared, a signature: {relative}")
            elif path.is_file():
                files[relative] = path
    return files


class Rebuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        prerequisite.programs(("faketime", "faketime"), ("diffoscope", "diffoscope-minimal"))
        revision = committed_tree.commit()
        cls.scratch = tempfile.TemporaryDirectory(prefix="calculadora-rebuild-")
        scratch = pathlib.Path(cls.scratch.name)
        cls.key = Keyring(scratch / "signing-key", "calculadora-rebuild")
        cls.homes = []
        cls.mounts = []
        builds = []
        for index, (name, surroundings) in enumerate(BUILDS.items()):
            account = other_user(surroundings)
            home = cls.home(account) if account else scratch
            folder = (home / name).parent
            folder.mkdir(parents=True)
            if surroundings.get("shuffled"):
                cls.shuffle(folder)
            builds.append((committed_tree.clone(revision, home / name), surroundings, account,
                           cls.key.copy(home / f"signing-key-{index}")))
        cls.clones = [clone for clone, *_ in builds]
        # Both at once: each is a handful of compilations and cpack runs.
        cls.failures = [None] * len(BUILDS)

        def run(index, clone, surroundings, account, gnupg):
            log = scratch / f"build-{index}.log"
            cls.failures[index] = build(clone, surroundings, account, log, cls.key, gnupg)

        threads = [
            threading.Thread(target=run, args=(index, *arguments))
            for index, arguments in enumerate(builds)
        ]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    @classmethod
    def home(cls, account: pwd.struct_passwd) -> pathlib.Path:
        """A folder for the build as ACCOUNT, which it may enter: not in the
        test's own, under a TMPDIR that may be root's alone (pam_tmpdir's
        /tmp/user/0), but in /var/tmp, under a name of its own."""
        home = tempfile.TemporaryDirectory(prefix=f"calculadora-rebuild-{account.pw_name}-",
                                           dir="/var/tmp")
        cls.homes.append(home)
        pathlib.Path(home.name).chmod(0o755)
        return pathlib.Path(home.name)

    @classmethod
    def shuffle(cls, folder: pathlib.Path):
        """FOLDER, made a disorderfs view of a folder beside it, whose
        folders list their entries in a random order; or left as it is."""
        if shutil.which("disorderfs") is None:
            print("disorderfs not found (Debian package disorderfs): folders list in one order")
            return
        backing = folder.with_name(folder.name + ".files")
        backing.mkdir()
        command = ["disorderfs", "--quiet", "--shuffle-dirents=yes", "--reverse-dirents=no"]
        if os.geteuid() == 0:
            command.append("--multi-user=yes")
        mounted = subprocess.run([*command, str(backing), str(folder)], capture_output=True,
                                 text=True, check=False, timeout=60)
        if mounted.returncode == 0:
            cls.mounts.append(folder)
        else:
            print(f"disorderfs cannot mount here, folders list in one order: {mounted.stderr}")

    @classmethod
    def tearDownClass(cls):
        cls.key.close()
        for folder in cls.mounts:
            subprocess.run(["fusermount", "-u", str(folder)], check=False, timeout=60)
        for home in cls.homes:
            home.cleanup()
        cls.scratch.cleanup()

    def setUp(self):
        for failure in self.failures:
            if failure:
                self.fail(failure)

    def test_the_same_bytes(self):
        first, second = (made(clone) for clone in self.clones)
        self.assertTrue(first, "the workflows made no package")
        for name in ALSO:
            if not any(made == name or made.startswith(f"{name}/") for made in [*first, *second]):
                print(f"not made here: {name}")
        self.assertEqual(sorted(first), sorted(second), "the two builds made different files")
        different = []
        for name, path in first.items():
            if path.read_bytes() == second[name].read_bytes():
                print(f"the same: {name}")
                continue
            different.append(name)
            report = subprocess.run(
                ["diffoscope", "--text", "-", "--max-text-report-size", "200000",
                 str(path), str(second[name])],
                capture_output=True, text=True, check=False, timeout=600,
            )
            print(f"DIFFERENT: {name}\n{report.stdout}{report.stderr}")
        self.assertEqual(different, [], "built twice, these differ (diffoscope above)")

    def test_checksums(self):
        folders = [folder for clone in self.clones
                   for folder in sorted((clone / "build").glob("*/packages"))]
        self.assertTrue(folders)
        for folder in folders:
            with self.subTest(folder=str(folder)):
                sums = folder / "SHA256SUMS"
                self.assertTrue(sums.is_file(), f"no {sums}")
                check = subprocess.run(
                    ["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=folder,
                    capture_output=True, text=True, check=False, timeout=120,
                )
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                listed = sorted(line.split("  ", 1)[1] for line in sums.read_text().splitlines())
                packages = sorted(path.name for path in folder.iterdir()
                                  if path.is_file() and path.name != "SHA256SUMS")
                self.assertEqual(listed, packages)

    def test_download_tables_name_the_packages_made(self):
        made_for_users = {path.name for path in (self.clones[0] / "build").glob("*/packages/*")
                          if path.is_file() and not path.name.startswith("SHA256SUMS")
                          and path.parent.parent.name != "source"}
        self.assertTrue(made_for_users)
        version = committed_tree.version()
        for page in ("README.md", "LEEME.md"):
            with self.subTest(page=page):
                self.assertEqual(download_table_files(committed_tree.SOURCE / page, version),
                                 made_for_users)


def download_table_files(page: pathlib.Path, version: str) -> set[str]:
    """The files a page's tables name, each alone in a cell as
    `calculadora...VERSION...`, with VERSION the version."""
    names = set()
    for line in page.read_text(encoding="utf-8").splitlines():
        if not line.startswith("|"):
            continue
        for cell in line.strip("|").split("|"):
            cell = cell.strip()
            if re.fullmatch(r"`calculadora[^` ]*VERSION[^` ]*`", cell):
                names.add(cell.strip("`").replace("VERSION", version))
    return names


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("workflows", nargs="+")
    parser.add_argument("--also", action="append", default=[])
    parser.add_argument("--signature", action="append", default=[])
    arguments, rest = parser.parse_known_args()
    WORKFLOWS, ALSO, SIGNATURES = arguments.workflows, arguments.also, arguments.signature
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
