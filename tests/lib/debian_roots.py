"""Minimal Debian roots, for the tests that install the program in one
(tests/packages/debian_root.py, apt_repository.py, apt_refusals.py) and for the continuous
integration's fresh Debian 13 (.ci/debian-release, through the command line
below): this machine's release and the archive it installs from (as
tests/debian-archive finds it, for CI too), a root made by debootstrap,
for another architecture too (its second stage under qemu, on the
processor the cross build's tests emulate), or unpacked from one kept as
a tarball, whether the kernel starts a program of another architecture by
itself (qemu's binfmt registration), and removing a root: ending what
runs in it, without reaching through a mount into the machine's own
files.

The tarballs are kept between runs in ROOTS_CACHE, each beside the SHA-256
recorded when it was made. Root unpacks them and runs what they hold, so
the cache is used only where root alone could have written it: a folder
of root's, of mode 700, below folders that no one else may write; its
tarballs are root's, and each is unpacked from the file whose SHA-256
was checked against the one recorded. Anything else is refused
(UnsafeCache), and nothing in it is read.

Usage: debian_roots.py make RELEASE FOLDER MIRROR
       debian_roots.py remove FOLDER
"""

import contextlib
import errno
import hashlib
import os
import pathlib
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

from registry_fetch import retried

# Where cached_root() keeps each debootstrap between runs: a folder NAME
# holding TARBALL and its SHA-256 in TARBALL.sha256, as sha256sum writes it.
ROOTS_CACHE = pathlib.Path("/var/cache/calculadora/debootstrap")
TARBALL = "root.tar"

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
    remove_tree(folder)


def remove_tree(folder: pathlib.Path):
    """Removes FOLDER and everything below it, as rm -rf would, but eight
    rm at once, each given parts of it three levels down: the disk here
    takes many requests at once, and a root's hundred thousand files go
    a third faster so. No rm crosses into another file system."""
    def parts(path: str, depth: int):
        with os.scandir(path) as entries:
            for entry in entries:
                if depth > 1 and entry.is_dir(follow_symlinks=False):
                    yield from parts(entry.path, depth - 1)
                else:
                    yield entry.path

    with contextlib.suppress(OSError):
        listed = "".join(part + "\0" for part in parts(str(folder), 3)).encode()
        subprocess.run(["xargs", "-0", "-r", "-P", "8", "-n", "32",
                        "rm", "-rf", "--one-file-system", "--"],
                       input=listed, capture_output=True, check=False, timeout=900)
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


class UnsafeCache(RuntimeError):
    """A cache of roots, or a tarball in one, that others than root could
    have written."""


def check_root_only(path: pathlib.Path, status: os.stat_result, mode: "int | None" = None):
    """Raises UnsafeCache unless PATH, whose STATUS is given, is root's and
    no one else may write it; where MODE is given, its mode must be MODE."""
    problem = ""
    if stat.S_ISLNK(status.st_mode):
        problem = "a symbolic link"
    elif status.st_uid != 0:
        problem = f"owned by uid {status.st_uid}, not root"
    elif mode is not None and stat.S_IMODE(status.st_mode) != mode:
        problem = f"of mode {stat.S_IMODE(status.st_mode):04o}, not {mode:04o}"
    elif status.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
        problem = f"writable by others (mode {stat.S_IMODE(status.st_mode):04o})"
    if problem:
        raise UnsafeCache(f"{path}: {problem}: refused, as the cache of Debian roots, whose "
                          "tarballs root unpacks and runs, is used only where root alone could "
                          "have written it (a folder of root's of mode 0700, below folders no one "
                          "else may write)")


def private_folder(folder: pathlib.Path) -> pathlib.Path:
    """FOLDER, made where it is missing, once every folder above it is
    root's and no one else may write it, and FOLDER itself is root's of
    mode 700; an UnsafeCache where one is not."""
    folder = pathlib.Path(os.path.abspath(folder))
    for path in (*reversed(folder.parents), folder):
        with contextlib.suppress(FileExistsError):
            os.mkdir(path, 0o700 if path == folder else 0o755)
        check_root_only(path, os.lstat(path), 0o700 if path == folder else None)
    return folder


def root_tarball(release: str, architecture: str = "", include=(),
                 cache: pathlib.Path = ROOTS_CACHE) -> pathlib.Path:
    """Where the debootstrap of RELEASE, for ARCHITECTURE if it is not this
    machine's, with the packages INCLUDE, is kept in CACHE."""
    name = "+".join(("-".join(filter(None, (release, architecture))), *sorted(include)))
    return cache / name / TARBALL


def root_only_file(path: pathlib.Path):
    """PATH, opened to be read, once it is a file of root's that no one else
    may write (and not a link to one)."""
    try:
        opened = open(path, "rb", opener=lambda name, flags: os.open(name, flags | os.O_NOFOLLOW))
    except OSError as problem:
        raise UnsafeCache(f"{path}: {problem.strerror} (a link is not followed), so the tarball "
                          "of the cache of Debian roots cannot be checked: refused") from problem
    try:
        status = os.fstat(opened.fileno())
        if not stat.S_ISREG(status.st_mode):
            raise UnsafeCache(f"{path}: not a file: refused")
        check_root_only(path, status)
    except UnsafeCache:
        opened.close()
        raise
    return opened


@contextlib.contextmanager
def checked_tarball(tarball: pathlib.Path):
    """TARBALL of a cache, opened, at its start, once its cache and its
    folder are root's alone and its bytes have the SHA-256 recorded beside
    it; an UnsafeCache where they are not. What is read then is what was
    checked."""
    private_folder(tarball.parent.parent)
    check_root_only(tarball.parent, os.lstat(tarball.parent), 0o700)
    with root_only_file(tarball.with_name(f"{tarball.name}.sha256")) as recorded:
        expected = recorded.read().decode(errors="replace").split(" ", 1)[0]
    with root_only_file(tarball) as opened:
        actual = hashlib.file_digest(opened, "sha256").hexdigest()
        if actual != expected:
            raise UnsafeCache(f"{tarball}: SHA-256 {actual}, not the {expected} recorded when "
                              "it was made; remove its folder for a fresh one")
        opened.seek(0)
        yield opened


def keep(folder: pathlib.Path, tarball: pathlib.Path):
    """FOLDER kept as TARBALL of a cache, beside its SHA-256. Both are
    written in a folder of their own and the folder renamed into place:
    another run at the same time keeps its own, and no one ever reads half
    of one; where another run's is there first, it stays."""
    entry = tarball.parent
    partial = pathlib.Path(tempfile.mkdtemp(prefix=f".{entry.name}.", dir=private_folder(
        entry.parent)))
    try:
        checked(["tar", "--create", "--numeric-owner", "--file", str(partial / tarball.name),
                 "--directory", str(folder), "."])
        with (partial / tarball.name).open("rb") as written:
            digest = hashlib.file_digest(written, "sha256").hexdigest()
        (partial / f"{tarball.name}.sha256").write_text(f"{digest}  {tarball.name}\n")
        for path in partial.iterdir():
            path.chmod(0o600)
        try:
            partial.rename(entry)
        except OSError as there:
            if there.errno not in (errno.EEXIST, errno.ENOTEMPTY):
                raise
    finally:
        shutil.rmtree(partial, ignore_errors=True)


def extract(tarball: pathlib.Path, folder: pathlib.Path):
    """FOLDER, made, with what TARBALL of a cache holds, once
    checked_tarball() has checked it."""
    with checked_tarball(tarball) as opened:
        folder.mkdir(mode=0o755)
        checked(["tar", "--extract", "--numeric-owner", "--file", "-", "--directory",
                 str(folder)], stdin=opened)


class Root:
    """A minimal Debian root in FOLDER, of ARCHITECTURE if it is not this
    machine's."""

    MOUNTS = ("proc", "dev/pts")

    def __init__(self, folder: pathlib.Path, architecture: str = ""):
        self.folder = folder
        self.emulation = emulation(architecture)

    def unpack(self, tarball: pathlib.Path):
        """Makes the root a fresh copy of TARBALL's, of a cache, with /proc
        and /dev/pts mounted for apt and dpkg."""
        extract(tarball, self.folder)
        # Its host name resolves, as on the machine (sudo looks it up).
        if pathlib.Path("/etc/hosts").exists():
            shutil.copy("/etc/hosts", self.folder / "etc/hosts")
        # sudo, where the root has it, keeps qemu's processor, as it is the
        # machine's.
        for name in self.emulation if (self.folder / "etc/sudoers.d").is_dir() else ():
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
                include=(), cache: pathlib.Path = ROOTS_CACHE) -> pathlib.Path:
    """The tarball in CACHE of a minimal root of RELEASE, for ARCHITECTURE if
    it is not this machine's, with INCLUDE, made in SCRATCH unless it is
    there; an UnsafeCache where CACHE, or the tarball, is not root's alone.
    Root(...).unpack() makes a fresh root of it."""
    private_folder(cache)
    tarball = root_tarball(release, architecture, include, cache)
    if os.path.lexists(tarball.parent):
        with checked_tarball(tarball):
            return tarball
    folder = scratch / f"debootstrap-{tarball.parent.name}"
    try:
        make(release, folder, mirror, architecture, include)
        # No Debian archive: the roots install from the test's repository
        # only, and apt update reads nothing else.
        (folder / "etc/apt/sources.list").unlink()
        keep(folder, tarball)
    finally:
        remove(folder)
    return tarball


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
