"""A megabyte of white space, every kind the classic locale knows, before
the first number."""

import sys

blanks = (b" \t\n\v\f\r" * (2**20 // 6)).ljust(2**20, b" ")
sys.stdout.buffer.write(blanks + b"-12 5\n100 1\n7 -2\n0.5 -4\n")
