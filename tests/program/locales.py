#!/usr/bin/env python3
"""The program reads and writes in the classic locale whatever the user's
environment says: every transcript case gives the same bytes with LC_ALL
and LANG set to a Spanish locale, whose decimal point is a comma, and to a
locale that does not exist on the machine.

The Spanish locale must have been generated (Debian's locales package:
es_ES.UTF-8 in /etc/locale.gen, then locale-gen); without it the test is
skipped, or fails under CI.

Usage: locales.py [--nan=SPELLING] [--emulated] COMMAND...

--nan: how the platform writes a NaN (tests/lib/transcript.py).
--emulated: COMMAND runs the program under an emulator; the cases whose
  input is made by a script (megabytes of it) are then left to the native
  build's run, since a locale acts on how a number is read, not on how
  long it is, and each such case takes a minute or more under qemu on a
  busy two-core machine.
"""

import locale
import os
import subprocess
import sys
import unittest

import prerequisite
import transcript

COMMAND = None
NAN = transcript.X86_NAN
TRANSCRIPTS = transcript.TRANSCRIPTS
KEPT_CASES = sorted(TRANSCRIPTS.glob("*.in"))
CASES = sorted([*KEPT_CASES, *TRANSCRIPTS.glob("*.in.py")])
SPANISH = "es_ES.UTF-8"
UNKNOWN = "xx_XX.UTF-8"


def spanish_locale_is_there():
    """Whether the C library can load the Spanish locale, and it is one
    where the stream would write 2,25 if it took the user's locale."""
    try:
        locale.setlocale(locale.LC_ALL, SPANISH)
        return locale.localeconv()["decimal_point"] == ","
    except locale.Error:
        return False
    finally:
        locale.setlocale(locale.LC_ALL, "C")


class Locales(unittest.TestCase):
    def run_every_case(self, name):
        environment = {**os.environ, "LC_ALL": name, "LANG": name, "LANGUAGE": "es"}
        for case in CASES:
            with self.subTest(locale=name, case=case.name):
                result = subprocess.run(
                    COMMAND + transcript.case_arguments(case),
                    input=transcript.case_input(case),
                    capture_output=True,
                    timeout=60,
                    check=False,
                    env=environment,
                )
                expected = transcript.expected_output(case, "linux", NAN)
                self.assertEqual(transcript.check(result, expected, "linux", case.name), [])

    def test_a_spanish_locale_changes_nothing(self):
        self.run_every_case(SPANISH)

    def test_a_locale_that_does_not_exist_changes_nothing(self):
        try:
            locale.setlocale(locale.LC_ALL, UNKNOWN)
            self.fail(f"{UNKNOWN} exists on this machine")
        except locale.Error:
            pass
        self.run_every_case(UNKNOWN)


if __name__ == "__main__":
    if sys.argv[1].startswith("--nan="):
        NAN = sys.argv.pop(1).removeprefix("--nan=")
    if sys.argv[1] == "--emulated":
        del sys.argv[1]
        CASES = KEPT_CASES
    COMMAND = sys.argv[1:]
    del sys.argv[1:]
    if not spanish_locale_is_there():
        prerequisite.missing(f"no locale {SPANISH} with a decimal comma (generate it with locale-gen)")
    unittest.main(verbosity=2)
