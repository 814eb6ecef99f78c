#!/usr/bin/env python3
"""The one date both Linux packages give their files: SOURCE_DATE_EPOCH
when cpack runs with it, and otherwise that of the changelog's newest
entry. Runs cpack itself, with and without it.

Usage: package_dates.py and its command line as tests/lib/linux_install.py
says.
"""

import os
import pathlib
import tarfile
import tempfile

import cpack_lock
import linux_install
from linux_install import run


class PackageDates(linux_install.Checks):
    # SOURCE_DATE_EPOCH when cpack runs (None: unset), and the date the
    # files get (None: the newest changelog entry's).
    CASES = ((None, None), ("1234567890", 1234567890))

    def test_files_have_the_source_date(self):
        newest_entry = int(linux_install.newest_changelog_entry()[1].timestamp())
        config = self.build.directory / "CPackConfig.cmake"
        for given, expected in self.CASES:
            with self.subTest(SOURCE_DATE_EPOCH=given), tempfile.TemporaryDirectory() as folder:
                environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
                if given is not None:
                    environment["SOURCE_DATE_EPOCH"] = given
                if expected is None:
                    expected = newest_entry
                with cpack_lock.held(self.build.directory):
                    result = run(self.build.cpack, "--config", config, "-B", folder, env=environment)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                archives = list(pathlib.Path(folder).glob("*.tar.gz"))
                for deb in pathlib.Path(folder).glob("*.deb"):
                    data = run("dpkg-deb", "--fsys-tarfile", deb)
                    self.assertEqual(data.returncode, 0, data.stderr)
                    data_path = pathlib.Path(folder) / "data.tar"
                    data_path.write_bytes(data.stdout)
                    archives.append(data_path)
                self.assertEqual(len(archives), len(self.build.packages), archives)
                for archive_path in archives:
                    with tarfile.open(archive_path) as archive:
                        dates = {member.name: member.mtime for member in archive.getmembers()}
                    self.assertEqual(set(dates.values()), {expected}, (archive_path.name, dates))


if __name__ == "__main__":
    linux_install.main()
