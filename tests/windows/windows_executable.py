#!/usr/bin/env python3
"""The built calculadora.exe is the program tests/lib/portable_executable.py
describes: a 32-bit x86 console program that imports only Windows' own DLLs
and carries its icon (and, with --stripped, no symbols).

Usage: windows_executable.py [--stripped] [--icon FILE.ico] PROGRAM.exe
"""

import argparse
import sys

import portable_executable


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stripped", action="store_true", help="also check it is stripped")
    parser.add_argument("--icon", metavar="FILE.ico", help="the icon it must carry")
    parser.add_argument("program")
    args = parser.parse_args()
    found = portable_executable.problems(args.program, args.stripped, args.icon)
    for problem in found:
        print(f"{args.program}: {problem}")
    if not found:
        print(
            f"{args.program}: PE32 console program for Intel 80386, imports only system DLLs,"
            " carries its icon"
        )
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
