"""What makes calculadora.exe right, read from its PE image with pefile:
calculadora.exe is a 32-bit x86 console program that runs on a plain
Windows: PE32, Intel 80386, an executable (not a DLL), console subsystem,
and every DLL it imports is one that Windows itself ships (the C++ runtime
is linked in). Its main icon, the first icon group, which Explorer shows,
holds images of the sizes that the build makes (icon_sizes.py); with --icon, they are those of
that .ico file. With --stripped, as CPack packs it: no COFF symbols and no
debug sections.

The Windows suite checks the built program with it (windows_executable.py),
and the one in each package.
"""

import struct

import icon_sizes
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

RT_ICON = pefile.RESOURCE_TYPE["RT_ICON"]
RT_GROUP_ICON = pefile.RESOURCE_TYPE["RT_GROUP_ICON"]
ICON_SIZES = set(icon_sizes.ICON_SIZES)


def resource_data(image, kind: int) -> list[tuple[int | str, bytes]]:
    """The resources of one type, each in its first language, in the order
    of the resource directory: (its number or name, its bytes)."""
    found = []
    directory = getattr(image, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in directory.entries if directory else []:
        if entry.id != kind:
            continue
        for resource in entry.directory.entries:
            data = resource.directory.entries[0].data.struct
            key = resource.id if resource.id is not None else str(resource.name)
            found.append((key, image.get_data(data.OffsetToData, data.Size)))
    return found


def main_icon(image) -> dict[int, bytes]:
    """The images of the first icon group, by their width in pixels (an
    entry's width 0 is 256), each image as an .ico file holds it."""
    groups = resource_data(image, RT_GROUP_ICON)
    if not groups:
        return {}
    icons = dict(resource_data(image, RT_ICON))
    group = groups[0][1]
    (count,) = struct.unpack_from("<H", group, 4)
    images = {}
    for index in range(count):
        width, *_, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        images[width or 256] = icons.get(number, b"")
    return images


def ico_file(data: bytes) -> dict[int, bytes]:
    """The images of an .ico file, by their width in pixels."""
    (count,) = struct.unpack_from("<H", data, 4)
    images = {}
    for index in range(count):
        width, *_, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        images[width or 256] = data[offset : offset + size]
    return images


def icon_problems(image, ico: str | None) -> list[str]:
    """What keeps the image's main icon from being the program's."""
    images = main_icon(image)
    if not images:
        return ["no icon"]
    found = []
    if set(images) != ICON_SIZES:
        found.append(f"main icon of {sorted(images)} pixels, expected {sorted(ICON_SIZES)}")
    if ico is not None:
        with open(ico, "rb") as file:
            expected = ico_file(file.read())
        found.extend(
            f"main icon's {width}-pixel image is not that of {ico}"
            for width in sorted(set(images) | set(expected))
            if images.get(width) != expected.get(width)
        )
    return found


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


def problems(path: str, stripped: bool = False, ico: str | None = None) -> list[str]:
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
    found.extend(icon_problems(image, ico))
    if stripped:
        if image.FILE_HEADER.NumberOfSymbols:
            found.append(f"not stripped: {image.FILE_HEADER.NumberOfSymbols} COFF symbols")
        found.extend(
            f"not stripped: debug section {name}"
            for name in section_names(data, image)
            if name.startswith(".debug")
        )
    return found
