# The icon. icons/calculadora.svg is the drawing; from it the build makes
# what each platform shows: PNGs at 16, 32, 48 and 256 pixels
# (rsvg-convert, Debian package librsvg2-bin), and on Windows the .ico that
# calculadora.exe and its installer carry (icotool, Debian package
# icoutils), the 256-pixel image in it kept as PNG. Both tools write the
# same bytes for the same drawing.
#
# Sets calculadora_icon_svg, calculadora_icon_pngs (SIZE;FILE pairs, empty
# where rsvg-convert is missing) and, on Windows, calculadora_icon_ico.
set(calculadora_icon_svg "${PROJECT_SOURCE_DIR}/icons/calculadora.svg")
set(calculadora_icon_sizes 16 32 48 256)
set(calculadora_icon_pngs)

find_program(CALCULADORA_RSVG_CONVERT rsvg-convert)
if(WIN32)
    find_program(CALCULADORA_ICOTOOL icotool)
    if(NOT CALCULADORA_RSVG_CONVERT OR NOT CALCULADORA_ICOTOOL)
        message(FATAL_ERROR "The Windows build makes calculadora.exe's icon with rsvg-convert "
                            "and icotool (Debian packages librsvg2-bin and icoutils)")
    endif()
elseif(NOT CALCULADORA_RSVG_CONVERT)
    # The plain build needs no more than the compiler: the drawing alone,
    # which desktops scale, is installed then.
    include(prerequisite)
    calculadora_prerequisite_missing(
        "rsvg-convert (Debian package librsvg2-bin)" "only the SVG icon is installed, no PNG"
    )
    return()
endif()

set(icon_files)
foreach(size IN LISTS calculadora_icon_sizes)
    set(png "${PROJECT_BINARY_DIR}/icons/calculadora-${size}.png")
    add_custom_command(
        OUTPUT "${png}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/icons"
        COMMAND "${CALCULADORA_RSVG_CONVERT}" --width ${size} --height ${size}
                --output "${png}" "${calculadora_icon_svg}"
        DEPENDS "${calculadora_icon_svg}"
        COMMENT "Drawing the ${size}-pixel icon"
        VERBATIM
    )
    list(APPEND calculadora_icon_pngs ${size} "${png}")
    list(APPEND icon_files "${png}")
endforeach()

if(WIN32)
    set(calculadora_icon_ico "${PROJECT_BINARY_DIR}/icons/calculadora.ico")
    list(POP_BACK icon_files largest)
    add_custom_command(
        OUTPUT "${calculadora_icon_ico}"
        COMMAND "${CALCULADORA_ICOTOOL}" --create --output "${calculadora_icon_ico}"
                ${icon_files} "--raw=${largest}"
        DEPENDS ${icon_files} "${largest}"
        COMMENT "Making calculadora.ico"
        VERBATIM
    )
    set(icon_files "${calculadora_icon_ico}")
endif()
add_custom_target(calculadora_icons ALL DEPENDS ${icon_files})
