#!/usr/bin/env python3
"""The cache of Debian roots (tests/lib/debian_roots.py) used only where
root alone could have written it: root unpacks its tarballs and runs what
they hold. Each case makes a cache beside the real one, in
/var/cache/calculadora/, plants a tarball in it (as nobody where
nobody may write there, as root otherwise) and spoils one
thing; cached_root() and extract() must both refuse it, saying what is
wrong, and unpack nothing. A cache as it should be is used as it is.

Needs root (the cache is root's).

Usage: roots_cache.py
"""

import contextlib
import hashlib
import io
import os
import pathlib
import pwd
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

import prerequisite
from debian_roots import (ROOTS_CACHE, UnsafeCache, cached_root, extract, keep,
                          private_folder, root_tarball)

# No case debootstraps: a cache is used or refused, never made, so the
# release and the archive are names alone.
RELEASE = "bookworm"
ARCHIVE = "http://127.0.0.1:9/debian"
PLANTED = "planted by someone else"
def tarball_bytes() -> bytes:
    """A tarball that holds PLANTED, as a file named planted."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w") as archive:
        data = PLANTED.encode()
        member = tarfile.TarInfo("./planted")
        member.size = len(data)
        archive.addfile(member, io.BytesIO(data))
    return buffer.getvalue()


def plant_as_nobody(cache: pathlib.Path, release: str, data: bytes, nobody: pwd.struct_passwd):
    """Plants DATA as CACHE/RELEASE/root.tar, with its SHA-256 beside it as
    the cache records it, as nobody: in a child that takes nobody's ids and
    starts no program, so that it works also where nobody could load none
    (a Debian root made in a folder of mode 700). It reaches the cache from
    CACHE's folder, which root opens for it; the cache and what is in it
    let nobody in or not by their own modes."""
    recorded = f"{hashlib.sha256(data).hexdigest()}  root.tar\n".encode()
    folder = os.open(cache.parent, os.O_RDONLY | os.O_DIRECTORY)
    reader, writer = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(reader)
        try:
            os.setgroups([])
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)
            with contextlib.suppress(FileExistsError):
                os.mkdir(cache.name, dir_fd=folder)
            os.mkdir(f"{cache.name}/{release}", dir_fd=folder)
            for name, content in (("root.tar", data), ("root.tar.sha256", recorded)):
                file = os.open(f"{cache.name}/{release}/{name}", os.O_WRONLY | os.O_CREAT | os.O_EXCL,
                               0o666, dir_fd=folder)
                os.write(file, content)
                os.close(file)
        except OSError as error:
            os.write(writer, str(error).encode())
            os._exit(1)
        os._exit(0)
    os.close(writer)
    os.close(folder)
    with os.fdopen(reader, "rb") as errors:
        error = errors.read().decode()
    _, status = os.waitpid(child, 0)
    if status != 0:
        raise AssertionError(f"nobody could not plant a tarball: {error}")


class RootsCache(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.nobody = pwd.getpwnam("nobody")
        cls.base = pathlib.Path(tempfile.mkdtemp(prefix="roots-cache-test.",
                                                 dir=private_folder(ROOTS_CACHE).parent))
        cls.addClassCleanup(shutil.rmtree, cls.base)
        # For nobody to reach the folders of the cases that let it in.
        cls.base.chmod(0o755)
        cls.tree = cls.base / "tree"
        cls.tree.mkdir()
        (cls.tree / "planted").write_text(PLANTED)

    def cache(self, case: str, cache_mode: int = 0o700, folder_mode: int = 0o755,
              planter: str = "root") -> pathlib.Path:
        """A cache in a folder of its own, of FOLDER_MODE, the cache of
        CACHE_MODE, with a tarball that PLANTER (root, or nobody) put there."""
        folder = self.base / case
        folder.mkdir(mode=0o755)
        cache = folder / "cache"
        tarball = root_tarball(RELEASE, cache=cache)
        if planter == "nobody":
            folder.chmod(folder_mode)
            if folder_mode & 0o002 == 0:
                cache.mkdir()
                cache.chmod(cache_mode)
                if cache_mode & 0o002 == 0:
                    os.chown(cache, self.nobody.pw_uid, self.nobody.pw_gid)
            plant_as_nobody(cache, tarball.parent.name, tarball_bytes(), self.nobody)
        else:
            cache.mkdir(mode=0o700)
            keep(self.tree, tarball)
            cache.chmod(cache_mode)
            folder.chmod(folder_mode)
        return cache

    def assert_refused(self, cache: pathlib.Path, message: str):
        """Both ways into CACHE refuse it, with MESSAGE, and unpack nothing."""
        tarball = root_tarball(RELEASE, cache=cache)
        root = cache.parent / "root"
        with self.assertRaises(UnsafeCache) as refused:
            cached_root(RELEASE, ARCHIVE, cache.parent, cache=cache)
        self.assertIn(message, str(refused.exception))
        with self.assertRaises(UnsafeCache) as refused:
            extract(tarball, root)
        self.assertIn(message, str(refused.exception))
        self.assertFalse(root.exists(), f"{root} unpacked from a cache that is refused")

    def test_a_cache_others_could_write_is_refused(self):
        nobody = self.nobody.pw_uid
        cases = {
            # What /var/tmp/NAME was: any user could make it first.
            "nobody-in-open-folder": (dict(planter="nobody", folder_mode=0o1777, cache_mode=0o755),
                                      "nobody-in-open-folder: writable by others (mode 1777)"),
            "nobody-owns-cache": (dict(planter="nobody"),
                                  f"cache: owned by uid {nobody}, not root"),
            "cache-open-to-all": (dict(planter="nobody", cache_mode=0o1777),
                                  "cache: of mode 1777, not 0700"),
            "cache-writable-by-all": (dict(planter="nobody", cache_mode=0o777),
                                      "cache: of mode 0777, not 0700"),
            "cache-group-writable": (dict(cache_mode=0o770), "cache: of mode 0770, not 0700"),
            "cache-readable": (dict(cache_mode=0o755), "cache: of mode 0755, not 0700"),
            "parent-group-writable": (dict(folder_mode=0o775),
                                      "parent-group-writable: writable by others (mode 0775)"),
        }
        for case, (options, message) in cases.items():
            with self.subTest(case=case):
                self.assert_refused(self.cache(case, **options), message)

    def test_a_link_to_a_cache_is_refused(self):
        cache = self.cache("link")
        link = cache.with_name("link-to-cache")
        link.symlink_to(cache)
        self.assert_refused(link, "link-to-cache: a symbolic link")

    def test_a_tarball_not_as_kept_is_refused(self):
        nobody = self.nobody.pw_uid

        def nobody_owns(tarball):
            os.chown(tarball, self.nobody.pw_uid, self.nobody.pw_gid)

        def nobody_owns_its_folder(tarball):
            os.chown(tarball.parent, self.nobody.pw_uid, self.nobody.pw_gid)

        def changed(tarball):
            tarball.write_bytes(tarball_bytes())

        def no_digest(tarball):
            tarball.with_name("root.tar.sha256").unlink()

        def a_link(tarball):
            kept = tarball.with_name("kept.tar")
            tarball.rename(kept)
            tarball.symlink_to(kept)

        cases = (
            (nobody_owns, f"root.tar: owned by uid {nobody}, not root"),
            (nobody_owns_its_folder, f"{RELEASE}: owned by uid {nobody}, not root"),
            (lambda tarball: tarball.chmod(0o646), "root.tar: writable by others (mode 0646)"),
            (changed, "recorded when it was made"),
            (no_digest, "root.tar.sha256: No such file or directory"),
            (a_link, "root.tar: Too many levels of symbolic links (a link is not followed)"),
        )
        for spoil, message in cases:
            with self.subTest(case=spoil.__name__):
                cache = self.cache(f"tarball-{spoil.__name__}")
                spoil(root_tarball(RELEASE, cache=cache))
                self.assert_refused(cache, message)

    def test_a_cache_of_roots_alone_is_used(self):
        made = private_folder(self.base / "fresh" / "cache")
        self.assertEqual([oct(path.stat().st_mode & 0o7777) for path in (made.parent, made)],
                         [oct(0o755), oct(0o700)])
        cache = self.cache("kept")
        tarball = root_tarball(RELEASE, cache=cache)
        # Kept: no debootstrap from an archive that is not there.
        self.assertEqual(cached_root(RELEASE, ARCHIVE, cache.parent, cache=cache), tarball)
        root = cache.parent / "root"
        extract(tarball, root)
        self.assertEqual((root / "planted").read_text(), PLANTED)


if __name__ == "__main__":
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    if os.geteuid() != 0:
        prerequisite.missing("not root: the cache of Debian roots is root's")
    prerequisite.programs(("tar", "tar"))
    unittest.main(verbosity=2)
