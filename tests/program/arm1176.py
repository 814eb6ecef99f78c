#!/usr/bin/env python3
"""The 32-bit ARM program runs on every Raspberry Pi: on the oldest one's
processor, the ARM1176 of the Pi 1 and Zero (ARMv6KZ, Thumb-1, VFPv2).

- The build attributes that the compiler and the libraries record in the
  program, and the linker merges, name no newer architecture. Code built
  for ARMv7 may happen to hold no instruction that an ARM1176 lacks, which
  the emulator would catch, and still be ARMv7 code: the next change or
  compiler may add one.
- Under `qemu-arm -cpu arm1176` the program runs the example dialogue.

Usage: arm1176.py READELF QEMU_ARM PROGRAM
"""

import re
import subprocess
import sys
import unittest

import transcript

READELF = QEMU = PROGRAM = None
EXAMPLE = transcript.case("example_on_one_line")

# What the ARM1176 runs, by the names readelf gives the attributes' values.
ARCHITECTURES = {"Pre-v4", "v4", "v4T", "v5T", "v5TE", "v5TEJ", "v6", "v6KZ"}
THUMB = {"Thumb-1"}
FLOATING_POINT = {"VFPv1", "VFPv2"}


class Arm1176(unittest.TestCase):
    def test_attributes_name_nothing_newer_than_the_arm1176(self):
        result = subprocess.run([READELF, "--arch-specific", PROGRAM], capture_output=True,
                                text=True, check=False, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        attributes = dict(re.findall(r"^\s*(Tag_\w+): (.*)$", result.stdout, re.MULTILINE))
        self.assertIn(attributes.get("Tag_CPU_arch"), ARCHITECTURES, attributes)
        for tag, allowed in (("Tag_THUMB_ISA_use", THUMB), ("Tag_FP_arch", FLOATING_POINT)):
            if tag in attributes:
                self.assertIn(attributes[tag], allowed, tag)

    def test_runs_the_dialogue_on_an_arm1176(self):
        result = subprocess.run([QEMU, "-cpu", "arm1176", PROGRAM], input=EXAMPLE.read_bytes(),
                                capture_output=True, check=False, timeout=60)
        expected = transcript.expected_output(EXAMPLE, "linux")
        self.assertEqual(transcript.check(result, expected, "linux", EXAMPLE.stem), [])


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    READELF, QEMU, PROGRAM = sys.argv[1:4]
    del sys.argv[1:]
    unittest.main(verbosity=2)
