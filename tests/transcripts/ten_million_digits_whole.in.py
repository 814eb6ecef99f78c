"""Ten million nines typed for the second whole number, then more numbers
that are never read."""

import sys

sys.stdout.buffer.write(b"7\n" + b"9" * 10_000_000 + b"\n5 5 5 5 5 5\n")
