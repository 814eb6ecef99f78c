"""A real number of ten million digits: five million leading zeros, then
2^128 - 2^103 - 1, then a fraction of zeros. 2^128 - 2^103 is halfway
between the largest binary32 value and 2^128, where overflow begins; one
below it, the number rounds down to the largest value, and the read
succeeds.

Every digit but those 39 is a zero: a run of significant digits this long
would take the strtof of MinGW-w64's runtime, which the Windows build uses,
time quadratic in its length (nearly a minute for 800,000 under Wine)."""

import sys

zeros = b"0" * 5_000_000
below_halfway = b"340282356779733661637539395458142568447"
fraction = b"0" * (10_000_000 - len(zeros) - len(below_halfway))
sys.stdout.buffer.write(b"0 0 0 0\n" + zeros + below_halfway + b"." + fraction + b"\n2\n3 4\n")
