"""README.md's blocks that the tests run, each found by its tag as
.ci/readme-block finds it (the block whose opening fence is ```LANGUAGE
TAG), so that the continuous integration and the tests read the same
block the same way; and another page's, found the same way."""

import pathlib
import subprocess

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def block(tag: str, page: pathlib.Path | None = None) -> str:
    """The lines of README.md's block tagged TAG, or PAGE's, without its
    fences."""
    found = subprocess.run(
        [SOURCE / ".ci" / "readme-block", tag, *([page] if page else [])],
        capture_output=True,
        text=True,
        check=False,
        timeout=60,
    )
    if found.returncode != 0:
        raise ValueError(found.stderr)
    return found.stdout
