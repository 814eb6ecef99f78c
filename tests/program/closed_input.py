#!/usr/bin/env python3
"""Standard input closed, not only empty: the program writes the same
dialogue as for the transcript case no_input, the pause returns at once,
the exit status is 0 and nothing goes to standard error. On Windows the
host's pause must have written its prompt after the dialogue.

Usage: closed_input.py [--platform linux|windows] [--nan SPELLING] COMMAND...
"""

import argparse
import os
import subprocess
import sys

import transcript

CASE = transcript.case("no_input")
TIMEOUT = 60


def close_standard_input():
    os.close(0)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--platform", choices=["linux", "windows"], default="linux")
    parser.add_argument("--nan", default=transcript.X86_NAN, help="how the platform writes a NaN")
    parser.add_argument("command", nargs="+", help="how to run calculadora")
    args = parser.parse_args()

    expected = transcript.expected_output(CASE, args.platform, args.nan)
    # Standard input is opened on /dev/null first, so that there is one to
    # close even when the test itself runs without.
    result = transcript.run(args.command, args.platform, stdin=subprocess.DEVNULL, timeout=TIMEOUT,
                            preexec_fn=close_standard_input)

    problems = transcript.check(result, expected, args.platform, CASE.stem)
    if args.platform == "windows" and result.stdout == expected:
        problems.append("nothing after the dialogue: the host's pause wrote no prompt")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
