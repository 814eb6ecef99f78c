"""Steps that fetch from a package registry (debootstrap, apt-get, npm)
run through tests/lib/with-retries, which runs one again after a pause where
the network failed it, and not where anything else did."""

import pathlib

WITH_RETRIES = pathlib.Path(__file__).resolve().parent / "with-retries"


def retried(command) -> list:
    """COMMAND, run again by with-retries where it fails on the network."""
    return [str(WITH_RETRIES), *map(str, command)]
