#!/usr/bin/env python3
"""The .deb of a cross build, installed as its users install it, on a fresh
Debian of its own architecture: a minimal root (debootstrap --arch=ARCH
--variant=minbase, with man-db) of this machine's release, from the
archive this machine installs from, whose second stage runs under qemu,
made once and kept in root's cache of roots (tests/lib/debian_roots.py),
and unpacked afresh for each run;
there `apt-get install ./calculadora_VERSION_ARCH.deb` installs it, the
installed program runs the example dialogue, and `man calculadora` shows
its manual page.

The root's programs are the target's: the kernel runs them, on the
processor the cross build's tests emulate (QEMU_CPU), through qemu's
binfmt registration (qemu-user-static's, or qemu-user-binfmt's, which
tests/install-prerequisites enables), which must have the "fix binary"
flag to work inside the root, where qemu is not. The test tries it first
on the static PROGRAM. The root is unpacked (and the first time made)
in a folder of its own under /var/tmp, and removed when the test ends,
whether it passes or not, with whatever is still mounted in it unmounted
first.

Needs root, debootstrap, Debian's archive and that registration: where one
is missing, the test is skipped (a failure under CI).

Usage: debian_root.py CPACK BUILD_DIR ARCHITECTURE PROGRAM
"""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import cpack_lock
import prerequisite
import transcript
import debian_roots
from registry_fetch import retried
from debian_roots import archive, kernel_runs, this_release

CPACK = BUILD = ARCHITECTURE = PROGRAM = None
RELEASE = ARCHIVE = None
EXAMPLE = transcript.case("example_one_per_line")
# What stops the test, by CTest's timeout or by ^C; the root is still
# removed.
STOPPING = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
# Long enough for a step of the root (apt under qemu) on a slow machine.
TIMEOUT = 1200


class DebianRoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix=f"calculadora-{ARCHITECTURE}-root.",
                                                 dir="/var/tmp"))
        cls.root = cls.work / "root"
        # Removed even when the class's setup fails half way.
        cls.addClassCleanup(cls.remove_root)
        cls.work.chmod(0o755)
        cls.log = pathlib.Path(cls.scratch.name) / "cpack.log"
        tarball = debian_roots.cached_root(RELEASE, ARCHIVE, cls.work, ARCHITECTURE, ("man-db",))
        debian_roots.Root(cls.root, ARCHITECTURE).unpack(tarball)

        packages = pathlib.Path(cls.scratch.name) / "packages"
        with cpack_lock.held(BUILD):
            cls.must([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                      "-B", str(packages)])
        (deb,) = packages.glob(f"*_{ARCHITECTURE}.deb")
        shutil.copy(deb, cls.root / "tmp")
        cls.deb = f"/tmp/{deb.name}"

    @classmethod
    def remove_root(cls):
        for stopping in STOPPING:
            signal.signal(stopping, signal.SIG_IGN)
        try:
            debian_roots.remove(cls.root)
            debian_roots.remove_folder(cls.work)
        finally:
            cls.scratch.cleanup()

    @classmethod
    def must(cls, command):
        """Runs a step of the setup; its output goes to the log."""
        with cls.log.open("a", encoding="utf-8") as log:
            log.write(f"$ {' '.join(command)}\n")
            log.flush()
            # In a session of its own, so that all it started ends with it.
            step = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, start_new_session=True)
            try:
                step.wait(timeout=TIMEOUT)
            finally:
                if step.returncode is None:
                    os.killpg(step.pid, signal.SIGKILL)
                    step.wait()
        if step.returncode != 0:
            lines = cls.log.read_text(encoding="utf-8", errors="replace").splitlines()
            raise AssertionError(f"{' '.join(command)}: exit status {step.returncode}\n"
                                 + "\n".join(lines[-30:]))

    def in_root(self, *command, fetches=False, **options):
        """COMMAND run in the root; where it FETCHES, tried again as
        registry_fetch says."""
        environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8",
                       "MANWIDTH": "80", "DEBIAN_FRONTEND": "noninteractive",
                       **debian_roots.emulation(ARCHITECTURE)}
        command = ["chroot", str(self.root), *command]
        return subprocess.run(retried(command) if fetches else command, capture_output=True,
                              check=False, timeout=TIMEOUT, env=environment, **options)

    def test_apt_installs_the_deb_and_the_program_runs_with_its_manual(self):
        installed = self.in_root("apt-get", "install", "--yes", self.deb, fetches=True,
                                 stdin=subprocess.DEVNULL)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)

        result = self.in_root("calculadora", input=EXAMPLE.read_bytes())
        expected = transcript.expected_output(EXAMPLE, "linux")
        self.assertEqual(transcript.check(result, expected, "linux", EXAMPLE.stem), [])

        manual = self.in_root("man", "-P", "cat", "calculadora", stdin=subprocess.DEVNULL)
        self.assertEqual(manual.returncode, 0, manual.stderr)
        self.assertIn(b"Resultado Divicion", manual.stdout)
        print(manual.stdout.decode(errors="replace"))


class Stopped(Exception):
    """A signal to stop: raised where the test is, so that the root is
    removed as after any failure."""


def stop(number, _frame):
    raise Stopped(f"stopped by signal {number}")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    CPACK, BUILD, ARCHITECTURE, PROGRAM = sys.argv[1:5]
    del sys.argv[1:]
    if os.geteuid() != 0:
        prerequisite.missing("a Debian root needs root (chroot, mounts)")
    for tool in ("debootstrap", "chroot", "apt-get"):
        if shutil.which(tool) is None:
            prerequisite.missing(f"{tool} not found (Debian package debootstrap)")
    if not kernel_runs(PROGRAM):
        prerequisite.missing(f"the kernel cannot start an {ARCHITECTURE} program: qemu is not "
                             f"registered with binfmt_misc (update-binfmts --enable)")
    RELEASE = this_release()
    try:
        ARCHIVE = archive()
    except OSError as problem:
        prerequisite.missing(f"no Debian archive for the root: {problem}")
    for stopping in STOPPING:
        signal.signal(stopping, stop)
    unittest.main(verbosity=2)
