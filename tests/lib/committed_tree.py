"""A clone of the project's committed files in a folder of its own, for the
tests that build its packages from scratch.

The clone holds HEAD of the clone that the tests run from, with any change
made since to the files git tracks (git stash create), so that a test run
before a commit checks what is about to be committed. Files that git does
not track are not in it, as they are in no package.
"""

import fcntl
import json
import pathlib
import re
import shutil
import subprocess

import prerequisite

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def git(*arguments, cwd=SOURCE) -> str:
    result = subprocess.run(
        ["git", *arguments], cwd=cwd, capture_output=True, text=True, check=False, timeout=120
    )
    if result.returncode != 0:
        raise RuntimeError(f"git {' '.join(arguments)}: {result.stdout}{result.stderr}")
    return result.stdout.strip()


def commit() -> str:
    """The commit to build: HEAD, or HEAD with the tracked files' changes."""
    if shutil.which("git") is None:
        prerequisite.missing("git not found (Debian package git)")
    try:
        top = pathlib.Path(git("rev-parse", "--show-toplevel")).resolve()
    except RuntimeError as error:
        prerequisite.missing(f"{SOURCE} is not a git clone that git can use here: {error}")
    if top != SOURCE:
        prerequisite.missing(f"{SOURCE} is not a git clone, but inside {top}")
    # git stash create refreshes the index, which two at once may not: the
    # tests that clone the project take turns at this step only.
    git_dir = pathlib.Path(git("rev-parse", "--absolute-git-dir"))
    with open(git_dir / "calculadora-stash.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return git("stash", "create") or git("rev-parse", "HEAD")


def clone(revision: str, folder: pathlib.Path) -> pathlib.Path:
    """FOLDER, made a clone of the project at REVISION. It borrows the
    objects of the project's own clone, which REVISION may be known to
    alone (a stash), then packs copies of them and stops borrowing: a build
    as another user, who may not be allowed into the project's clone, needs
    nothing of it."""
    git("clone", "--quiet", "--shared", "--no-checkout", str(SOURCE), str(folder))
    git("checkout", "--quiet", "--detach", revision, cwd=folder)
    git("repack", "-a", "-d", "-q", cwd=folder)
    (folder / ".git" / "objects" / "info" / "alternates").unlink()
    return folder


def version(tree: pathlib.Path = SOURCE) -> str:
    """The project's version, as TREE's CMakeLists.txt declares it."""
    found = re.search(r"^project\(.*?^    VERSION ([\d.]+)$", (tree / "CMakeLists.txt").read_text(),
                      re.MULTILINE | re.DOTALL)
    return found.group(1)


def workflow_steps(clone: pathlib.Path, workflow: str) -> list[list[str]]:
    """The commands of WORKFLOW's configure, build and package steps in
    CLONE, its tests left out (BUILD_TESTING=OFF)."""
    presets = json.loads((clone / "CMakePresets.json").read_text(encoding="utf-8"))
    for preset in presets["workflowPresets"]:
        if preset["name"] == workflow:
            break
    else:
        raise LookupError(f"CMakePresets.json has no workflow preset {workflow}")
    commands = []
    for step in preset["steps"]:
        if step["type"] == "configure":
            commands.append(["cmake", "--preset", step["name"], "-DBUILD_TESTING=OFF"])
        elif step["type"] == "build":
            commands.append(["cmake", "--build", "--preset", step["name"]])
        elif step["type"] == "package":
            commands.append(["cpack", "--preset", step["name"]])
    return commands
