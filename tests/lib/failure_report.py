"""How a test that gathers its failures as lines of text ends: it prints
them, and exits 1 when there is any, 0 when there is none."""


def printed(failures: list[str]) -> int:
    """Prints each failure on a line of its own; the exit status."""
    for failure in failures:
        print(failure)
    return 1 if failures else 0
