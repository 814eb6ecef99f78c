"""Readers of what the Windows installer leaves, for its test
(tests/windows/windows_installer.py): a Start-menu shortcut (.lnk), the
script inside an NSIS installer, the output of Wine's "reg query", and the
processes Wine's debug channel saw started.
"""

import lzma
import re
import struct
import uuid

# The Shell Link Binary File Format (MS-SHLLINK): the header, its flags,
# and the one flag of the LinkInfo structure that says it holds a path.
SHELL_LINK_CLSID = uuid.UUID("00021401-0000-0000-c000-000000000046").bytes_le
HAS_TARGET_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
IS_UNICODE = 0x80
STRING_DATA = {
    0x04: "name",
    0x08: "relative path",
    0x10: "working dir",
    0x20: "arguments",
    0x40: "icon",
}
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x01


def shortcut(data: bytes) -> dict[str, str]:
    """A .lnk file's target ("path") and its strings (working dir,
    arguments...)."""
    header_size, clsid, flags = struct.unpack_from("<I16sI", data)
    if header_size != 0x4C or clsid != SHELL_LINK_CLSID:
        raise ValueError("not a shell link")
    found = {}
    offset = header_size
    if flags & HAS_TARGET_ID_LIST:
        (size,) = struct.unpack_from("<H", data, offset)
        offset += 2 + size
    if flags & HAS_LINK_INFO:
        size, _, info_flags, _, base_path = struct.unpack_from("<5I", data, offset)
        if info_flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
            start = offset + base_path
            found["path"] = data[start : data.index(b"\0", start)].decode("cp1252")
        offset += size
    width, encoding = (2, "utf-16-le") if flags & IS_UNICODE else (1, "cp1252")
    for flag, name in STRING_DATA.items():
        if flags & flag:
            (count,) = struct.unpack_from("<H", data, offset)
            text = data[offset + 2 : offset + 2 + width * count].decode(encoding)
            found[name] = text.rstrip("\0")
            offset += 2 + width * count
    return found


def nsis_header(installer: bytes) -> bytes:
    """The script that makensis compiled into an installer made with
    SetCompressor /SOLID lzma: its pages, instructions and strings (UTF-16
    in a Unicode installer). The data after NSIS's first header is one raw
    LZMA stream, its five bytes of properties first, that begins with the
    script's length and the script."""
    start = installer.find(b"\xef\xbe\xad\xdeNullsoftInst") - 4
    if start < 0:
        raise ValueError("not an NSIS installer")
    _, _, _, length, _ = struct.unpack_from("<II12sII", installer, start)
    data = installer[start + 28 :]
    properties, dictionary = data[0], struct.unpack_from("<I", data, 1)[0]
    lzma1 = {
        "id": lzma.FILTER_LZMA1,
        "dict_size": dictionary,
        "lc": properties % 9,
        "lp": properties // 9 % 5,
        "pb": properties // 45,
    }
    decompressor = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[lzma1])
    stream = decompressor.decompress(data[5:], max_length=4 + length)
    if struct.unpack_from("<I", stream)[0] != length:
        raise ValueError("the installer's script is not where NSIS puts it")
    return stream[4:]


def started_programs(trace: str) -> list[str]:
    """The command lines of the processes that Wine's "process" debug
    channel saw started."""
    return re.findall(r'CreateProcessInternalW app .*? cmdline L"(.*)"', trace)


def registry_values(output: str) -> dict[str, str]:
    """The values that "reg query KEY" lists, by name."""
    values = {}
    for line in output.splitlines():
        match = re.fullmatch(r" {4}(.+?) {4}(REG_\w+) {4}(.*)", line)
        if match:
            name, kind, value = match.groups()
            values[name] = str(int(value, 16)) if kind == "REG_DWORD" else value
    return values
