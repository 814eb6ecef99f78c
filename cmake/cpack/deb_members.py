"""Gives each ar member of the .deb DEB the mode 100644, as dpkg-deb writes it.

CPack writes the three members with the permissions the umask of the moment
gives them (0664 under umask 002), and its ar headers record those. No
maintained tool writes these bytes: strip-nondeterminism's ar normaliser
writes the mode as 644 (as binutils' ar does), and Python's library has no
ar module.

Usage: deb_members.py DEB
"""

import sys

MAGIC = b"!<arch>\n"
# name 16, date 12, owner 6, group 6, mode 8, size 10, "`\n" 2
HEADER = 60
MODE = slice(40, 48)
SIZE = slice(48, 58)

with open(sys.argv[1], "r+b") as deb:
    if deb.read(len(MAGIC)) != MAGIC:
        sys.exit(f"{sys.argv[1]} is not an ar archive")
    while header := deb.read(HEADER):
        offset = deb.tell() - HEADER
        size = header[SIZE].strip()
        if len(header) != HEADER or not header.endswith(b"`\n") or not size.isdigit():
            sys.exit(f"{sys.argv[1]}: no ar header at byte {offset}")
        size = int(size)
        deb.seek(offset + MODE.start)
        deb.write(b"100644  ")
        # Members start at even offsets.
        deb.seek(offset + HEADER + size + size % 2)
