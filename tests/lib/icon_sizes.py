"""The sizes, in pixels, of the PNG icons that the build makes from the
drawing, as cmake/modules/icons.cmake lists them (the .ico holds the same)."""

import pathlib
import re

ICONS_CMAKE = pathlib.Path(__file__).resolve().parents[2] / "cmake" / "modules" / "icons.cmake"

ICON_SIZES = tuple(
    int(size)
    for size in re.search(r"^set\(calculadora_icon_sizes ([\d ]+)\)$", ICONS_CMAKE.read_text(),
                          re.MULTILINE).group(1).split()
)
