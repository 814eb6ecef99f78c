#!/usr/bin/env python3
"""calculadora.exe is a 32-bit x86 console program that runs on a plain
Windows: PE32, Intel 80386, an executable (not a DLL), console subsystem,
and every DLL it imports is one that Windows itself ships (the C++ runtime
is linked in). With --stripped, as CPack packs it: no COFF symbols and no
debug sections.

Usage: windows_executable.py [--stripped] PROGRAM.exe
"""

import argparse
import sys

import prerequisite

pefile = prerequisite.module("pefile", "python3-pefile")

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

MACHINE_I386 = pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]
SUBSYSTEM_CONSOLE = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]
COFF_SYMBOL_SIZE = 18


def section_names(data: bytes, image) -> list[str]:
    """The sections' names. A name longer than eight bytes, such as
    .debug_info, is written "/OFFSET" into the COFF string table, which
    follows the symbols and which strip keeps for those names."""
    header = image.FILE_HEADER
    strings = header.PointerToSymbolTable + COFF_SYMBOL_SIZE * header.NumberOfSymbols
    names = []
    for section in image.sections:
        name = section.Name.rstrip(b"\0")
        if name.startswith(b"/"):
            start = strings + int(name[1:])
            name = data[start : data.index(b"\0", start)]
        names.append(name.decode("ascii"))
    return names


def problems(path: str, stripped: bool = False) -> list[str]:
    """What keeps the file from being the program described above."""
    with open(path, "rb") as file:
        data = file.read()
    try:
        image = pefile.PE(data=data)
    except pefile.PEFormatError as error:
        return [f"not a PE image: {error}"]
    found = []
    if image.FILE_HEADER.Machine != MACHINE_I386:
        found.append(f"machine {image.FILE_HEADER.Machine:#06x}, expected Intel 80386")
    if image.OPTIONAL_HEADER.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE:
        found.append(f"optional header magic {image.OPTIONAL_HEADER.Magic:#06x}, expected PE32")
    if not image.FILE_HEADER.IMAGE_FILE_EXECUTABLE_IMAGE or image.FILE_HEADER.IMAGE_FILE_DLL:
        found.append(f"characteristics {image.FILE_HEADER.Characteristics:#06x}: not an executable")
    if image.OPTIONAL_HEADER.Subsystem != SUBSYSTEM_CONSOLE:
        found.append(f"subsystem {image.OPTIONAL_HEADER.Subsystem}, expected the console")
    dlls = [entry.dll.decode("ascii") for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])]
    if "kernel32.dll" not in (name.lower() for name in dlls):
        found.append(f"imports {dlls}: KERNEL32.dll is missing, the table was misread")
    found.extend(
        f"imports {name}, which Windows does not ship"
        for name in dlls
        if name.lower() not in SYSTEM_DLLS
    )
    if stripped:
        if image.FILE_HEADER.NumberOfSymbols:
            found.append(f"not stripped: {image.FILE_HEADER.NumberOfSymbols} COFF symbols")
        found.extend(
            f"not stripped: debug section {name}"
            for name in section_names(data, image)
            if name.startswith(".debug")
        )
    return found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stripped", action="store_true", help="also check it is stripped")
    parser.add_argument("program")
    args = parser.parse_args()
    found = problems(args.program, args.stripped)
    for problem in found:
        print(f"{args.program}: {problem}")
    if not found:
        print(f"{args.program}: PE32 console program for Intel 80386, imports only system DLLs")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
