"""Minimal Debian roots, for the tests that install the program in one
(tests/packages/debian_root.py, apt_repository.py) and for the continuous
integration's fresh Debian 13 (.ci/debian-release, through the command line
below): this machine's release and the archive it installs from (as
tests/debian-archive finds it, for CI too), a root made by debootstrap,
for another architecture too (its second stage under qemu, on the
processor the cross build's tests emulate), or unpacked from one kept as
a tarball, whether the kernel starts a program of another architecture by
itself (qemu's binfmt registration), and removing a root: ending what
runs in it, without reaching through a mount into the machine's own
files.

Usage: debian_roots.py make RELEASE FOLDER MIRROR
       debian_roots.py remove FOLDER
"""

import contextlib
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys

from registry_fetch import retried

# Where cached_root() keeps a debootstrap, as a tarball, between runs.
ROOTS_CACHE = pathlib.Path("/var/tmp/calculadora-debootstrap")

ARCHIVE_SCRIPT = pathlib.Path(__file__).resolve().parents[1] / "debian-archive"
TOOLCHAINS = pathlib.Path(__file__).resolve().parents[2] / "cmake/toolchains"


def this_release() -> str:
    """This machine's Debian release, by its code name."""
    fields = dict(line.split("=", 1) for line in
                  pathlib.Path("/etc/os-release").read_text().splitlines() if "=" in line)
    return fields.get("VERSION_CODENAME", "").strip('"')


def archive() -> str:
    """The Debian archive this machine installs from; an OSError where its
    apt sources name none."""
    found = subprocess.run([str(ARCHIVE_SCRIPT)], capture_output=True, text=True, check=False,
                           timeout=60)
    if found.returncode != 0 or not found.stdout.strip():
        raise OSError(found.stderr.strip() or "found no Debian archive")
    return found.stdout.split()[0]


def kernel_runs(program) -> bool:
    """Whether the kernel starts PROGRAM, of another architecture, by itself."""
    try:
        subprocess.run([program], input=b"", capture_output=True, check=False, timeout=60)
    except OSError:
        return False
    return True


def emulated_cpu(architecture: str) -> str:
    """The processor qemu emulates for the cross build of the Debian
    ARCHITECTURE (its toolchain file's "-cpu"), or "" where none is named."""
    for toolchain in sorted(TOOLCHAINS.glob("*.cmake")):
        text = toolchain.read_text()
        if re.search(rf"^set\(calculadora_debian_architecture {architecture}\)$", text,
                     re.MULTILINE):
            cpu = re.search(r"^set\(calculadora_cross_qemu \S+ -cpu (\S+)\)$", text, re.MULTILINE)
            return cpu.group(1) if cpu else ""
    return ""


def emulation(architecture: str) -> dict[str, str]:
    """What the environment of a root's programs adds for qemu to run them
    on ARCHITECTURE's processor: through binfmt, no option reaches qemu,
    only its environment."""
    cpu = emulated_cpu(architecture) if architecture else ""
    return {"QEMU_CPU": cpu} if cpu else {}


def remove_folder(folder: pathlib.Path):
    """Removes FOLDER once nothing is mounted below it any more (what
    debootstrap or a root mounted there is unmounted first). Where
    something stays mounted, FOLDER is left in place: removing it would
    remove the machine's own files through the mount."""
    def mounted() -> list[str]:
        points = [line.split()[1] for line in pathlib.Path("/proc/mounts").read_text().splitlines()]
        return sorted((point for point in points if point.startswith(f"{folder}/")), reverse=True)

    for point in mounted():
        if subprocess.run(["umount", point], capture_output=True, check=False,
                          timeout=60).returncode != 0:
            subprocess.run(["umount", "--lazy", point], capture_output=True, check=False,
                           timeout=60)
    if mounted():
        raise RuntimeError(f"{folder}: still mounted, left in place")
    shutil.rmtree(folder, ignore_errors=True)


def remove(folder: pathlib.Path):
    """Ends every process whose root is FOLDER, then removes the root as
    remove_folder() does."""
    for process in pathlib.Path("/proc").glob("[0-9]*"):
        with contextlib.suppress(OSError):
            if os.readlink(process / "root") == str(folder):
                os.kill(int(process.name), signal.SIGKILL)
    remove_folder(folder)


def run(command, **options) -> subprocess.CompletedProcess:
    """COMMAND's result, its output and errors together as text; it reads
    nothing unless given something to read."""
    options.setdefault("timeout", 1200)
    if "input" not in options:
        options.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          check=False, **options)


def checked(command, **options) -> str:
    result = run(command, **options)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} failed:\n{result.stdout}")
    return result.stdout


def make(release: str, folder: pathlib.Path, mirror: str, architecture: str = "",
         include=(), log=None):
    """A minimal root of RELEASE in FOLDER, from MIRROR, for ARCHITECTURE
    if it is not this machine's (its second stage on the processor that
    emulation() names), with the packages INCLUDE besides; what debootstrap
    writes goes to LOG (a file), or into the error raised."""
    foreign = [f"--arch={architecture}", "--foreign"] if architecture else []
    packages = [f"--include={','.join(include)}"] if include else []
    steps = [retried(["debootstrap", "--variant=minbase", *packages, *foreign, release,
                      str(folder), mirror])]
    if foreign:
        # The second stage runs the root's own programs, through qemu.
        steps.append(["chroot", str(folder), "/debootstrap/debootstrap", "--second-stage"])
    for step in steps:
        result = run(step, stdin=subprocess.DEVNULL, start_new_session=True,
                     env={**os.environ, **emulation(architecture)})
        if log is not None:
            log.write(f"$ {' '.join(step)}\n{result.stdout}")
            log.flush()
        if result.returncode != 0:
            lines = result.stdout.splitlines()
            raise RuntimeError(f"{' '.join(step)}: exit status {result.returncode}\n"
                               + "\n".join(lines[-30:]))


def root_tarball(release: str, architecture: str = "") -> pathlib.Path:
    """Where the debootstrap of RELEASE, for ARCHITECTURE if it is not this
    machine's, is kept."""
    return ROOTS_CACHE / f"{'-'.join(filter(None, (release, architecture)))}.tar"


class Root:
    """A minimal Debian root in FOLDER, of ARCHITECTURE if it is not this
    machine's."""

    MOUNTS = ("proc", "dev/pts")

    def __init__(self, folder: pathlib.Path, architecture: str = ""):
        self.folder = folder
        self.emulation = emulation(architecture)

    def unpack(self, tarball: pathlib.Path):
        """Makes the root a fresh copy of TARBALL's, with /proc and /dev/pts
        mounted for apt and dpkg."""
        self.folder.mkdir(mode=0o755)
        checked(["tar", "--extract", "--numeric-owner", "--file", str(tarball),
                 "--directory", str(self.folder)])
        # Its host name resolves, as on the machine (sudo looks it up).
        if pathlib.Path("/etc/hosts").exists():
            shutil.copy("/etc/hosts", self.folder / "etc/hosts")
        # sudo keeps qemu's processor, as it is the machine's.
        for name in self.emulation:
            keep = self.folder / f"etc/sudoers.d/keep-{name.lower()}"
            keep.write_text(f'Defaults env_keep += "{name}"\n')
            keep.chmod(0o440)
        for mount in self.MOUNTS:
            checked(["mount", "--bind", f"/{mount}", str(self.folder / mount)])

    def shell(self, script: str) -> subprocess.CompletedProcess:
        """SCRIPT run by bash in the root, as root, in a clean environment
        but for qemu's processor."""
        return run(["chroot", str(self.folder), "/usr/bin/env", "-i", "HOME=/root", "LANG=C.UTF-8",
                    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                    *(f"{name}={value}" for name, value in self.emulation.items()),
                    "/bin/bash", "-euo", "pipefail", "-c", script],
                   stdin=subprocess.DEVNULL, start_new_session=True, timeout=600)

    def installed(self) -> str:
        """The version of calculadora that dpkg has installed, or ""."""
        query = self.shell("dpkg-query --showformat='${Status} ${Version}' --show calculadora")
        status = query.stdout.strip()
        return status.rsplit(" ", 1)[1] if status.startswith("install ok installed ") else ""

    def remove(self):
        """Ends what still runs in the root, unmounts, and removes it."""
        remove(self.folder)


def cached_root(release: str, mirror: str, scratch: pathlib.Path, architecture: str = "",
                include=()):
    """The tarball of a minimal root of RELEASE, for ARCHITECTURE if it is
    not this machine's, with INCLUDE, made in SCRATCH unless it is there.
    Root(...).unpack() makes a fresh root of it."""
    tarball = root_tarball(release, architecture)
    if tarball.exists():
        return
    ROOTS_CACHE.mkdir(parents=True, exist_ok=True)
    folder = scratch / f"debootstrap-{tarball.stem}"
    try:
        make(release, folder, mirror, architecture, include)
        # No Debian archive: the roots install from the test's repository
        # only, and apt update reads nothing else.
        (folder / "etc/apt/sources.list").unlink()
        # Written aside and renamed: another run at the same time writes
        # its own, and neither ever reads half of one.
        partial = tarball.with_name(f"{tarball.stem}.{os.getpid()}.partial")
        checked(["tar", "--create", "--numeric-owner", "--file", str(partial), "--directory",
                 str(folder), "."])
        partial.rename(tarball)
    finally:
        remove(folder)

def main() -> int:
    if sys.argv[1:2] == ["make"] and len(sys.argv) == 5:
        release, folder, mirror = sys.argv[2:]
        make(release, pathlib.Path(folder), mirror, log=sys.stdout)
    elif sys.argv[1:2] == ["remove"] and len(sys.argv) == 3:
        remove(pathlib.Path(sys.argv[2]))
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main())
