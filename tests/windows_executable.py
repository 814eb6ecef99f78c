#!/usr/bin/env python3
"""calculadora.exe is a 32-bit x86 console program that runs on a plain
Windows: PE32, Intel 80386, console subsystem, and every DLL it imports is
one that Windows itself ships (the C++ runtime is linked in).

Usage: windows_executable.py PROGRAM.exe
"""

import struct
import sys

# DLLs that every Windows the program runs on has in its system folder.
SYSTEM_DLLS = {
    "advapi32.dll",
    "comctl32.dll",
    "comdlg32.dll",
    "crypt32.dll",
    "gdi32.dll",
    "kernel32.dll",
    "msvcrt.dll",
    "ntdll.dll",
    "ole32.dll",
    "oleaut32.dll",
    "psapi.dll",
    "secur32.dll",
    "shell32.dll",
    "shlwapi.dll",
    "user32.dll",
    "version.dll",
    "winmm.dll",
    "ws2_32.dll",
}

MACHINE_I386 = 0x014C
MAGIC_PE32 = 0x010B
SUBSYSTEM_WINDOWS_CUI = 3
FILE_EXECUTABLE_IMAGE = 0x0002
FILE_DLL = 0x2000
DIRECTORY_IMPORT = 1


class PortableExecutable:
    """The few fields of a PE image that say what it is and what it loads."""

    def __init__(self, data: bytes):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe_offset : pe_offset + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = pe_offset + 4
        (
            self.machine,
            section_count,
            _,
            _,
            _,
            optional_size,
            self.characteristics,
        ) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        (self.magic,) = struct.unpack_from("<H", data, optional)
        if self.magic != MAGIC_PE32:
            # The fields below are laid out for PE32 only.
            return
        (self.subsystem,) = struct.unpack_from("<H", data, optional + 68)
        (directory_count,) = struct.unpack_from("<I", data, optional + 92)
        self.directories = [
            struct.unpack_from("<II", data, optional + 96 + 8 * index)
            for index in range(directory_count)
        ]
        sections = optional + optional_size
        self.sections = []
        for index in range(section_count):
            virtual_size, address, raw_size, raw_offset = struct.unpack_from(
                "<IIII", data, sections + 40 * index + 8
            )
            self.sections.append((address, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva: int) -> int:
        for address, size, raw_offset in self.sections:
            if address <= rva < address + size:
                return rva - address + raw_offset
        raise ValueError(f"address {rva:#x} is in no section")

    def string(self, rva: int) -> str:
        start = self.offset(rva)
        return self.data[start : self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self) -> list[str]:
        """The DLLs named by the import table, which the loader loads."""
        names = []
        if len(self.directories) <= DIRECTORY_IMPORT:
            return names
        table = self.directories[DIRECTORY_IMPORT][0]
        while table:
            descriptor = struct.unpack_from("<IIIII", self.data, self.offset(table))
            if not any(descriptor):
                break
            names.append(self.string(descriptor[3]))
            table += 20
        return names


def problems(path: str) -> list[str]:
    """What keeps the file from being the program described above."""
    with open(path, "rb") as file:
        image = PortableExecutable(file.read())
    found = []
    if image.machine != MACHINE_I386:
        found.append(f"machine {image.machine:#06x}, expected Intel 80386 ({MACHINE_I386:#06x})")
    if image.magic != MAGIC_PE32:
        found.append(f"optional header magic {image.magic:#06x}, expected PE32")
        return found
    if not image.characteristics & FILE_EXECUTABLE_IMAGE or image.characteristics & FILE_DLL:
        found.append(f"characteristics {image.characteristics:#06x}: not an executable")
    if image.subsystem != SUBSYSTEM_WINDOWS_CUI:
        found.append(f"subsystem {image.subsystem}, expected the console ({SUBSYSTEM_WINDOWS_CUI})")
    dlls = image.imported_dlls()
    if "kernel32.dll" not in (name.lower() for name in dlls):
        found.append(f"imports {dlls}: KERNEL32.dll is missing, the table was misread")
    found.extend(
        f"imports {name}, which Windows does not ship"
        for name in dlls
        if name.lower() not in SYSTEM_DLLS
    )
    return found


def main() -> int:
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    found = problems(path)
    for problem in found:
        print(f"{path}: {problem}")
    if not found:
        print(f"{path}: PE32 console program for Intel 80386, imports only system DLLs")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
