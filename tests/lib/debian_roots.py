"""What the tests that make a minimal Debian root share: this machine's
release and the archive it installs from (as tests/debian-archive finds
it, for CI too), whether the kernel starts a program of another
architecture by itself (qemu's binfmt registration), and removing a root
without reaching through a mount into the machine's own files."""

import pathlib
import shutil
import subprocess

ARCHIVE_SCRIPT = pathlib.Path(__file__).resolve().parents[1] / "debian-archive"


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
