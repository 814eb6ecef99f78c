"""A test's command line of the form ARGUMENT... -- COMMAND...: its own
arguments, then how to run what it tests (a program, through Wine)."""

import sys


def arguments_and_command(count: int, usage: str) -> tuple[list[str], list[str]]:
    """The COUNT arguments before "--" and the command after it; or the
    test ends with USAGE where the command line is not of that form."""
    arguments = sys.argv[1:]
    if "--" not in arguments:
        sys.exit(usage)
    split = arguments.index("--")
    own, command = arguments[:split], arguments[split + 1 :]
    if len(own) != count or not command:
        sys.exit(usage)
    return own, command
