#!/usr/bin/env python3
"""Runs calculadora on one transcript case and checks it byte for byte
(tests/lib/transcript.py says what a case is).

Usage: transcript_case.py [--platform P] [--nan SPELLING] CASE -- COMMAND...
"""

import argparse
import pathlib
import sys

import failure_report
import transcript


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", type=pathlib.Path, help="the case's NAME.in or NAME.in.py")
    parser.add_argument("--platform", choices=["linux", "windows"], default="linux")
    parser.add_argument("--nan", default=transcript.X86_NAN, help="how the platform writes a NaN")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("command", nargs="+", help="how to run calculadora")
    args = parser.parse_args()

    case = args.case
    expected = transcript.expected_output(case, args.platform, args.nan)
    arguments = transcript.case_arguments(case)

    result = transcript.run(args.command + arguments, args.platform,
                            input=transcript.case_input(case), timeout=args.timeout)

    failures = transcript.check(result, expected, args.platform, transcript.case_file(case, "").name)
    return failure_report.printed(failures)


if __name__ == "__main__":
    sys.exit(main())
