# The Windows build's tests run it under Wine, the emulator that
# cmake/toolchains/mingw-w64-i686.cmake found, in a 32-bit Wine prefix of
# their own below build/tests/windows, which the fixture wine_prefix
# (windows/CMakeLists.txt) makes before the first test. A copy of it as
# made, in FRESH_WINEPREFIX, is for the tests that need a fresh prefix of
# their own (wine_prefix.py).
#
# Wine's own messages are kept off the program's standard error, so that
# any line there still fails a test: WINEDEBUG=-all silences its debug
# channels (fixme, err, warn); the one-time "wine: created the configuration
# directory" goes to the fixture, not to a test; the Mono and Gecko
# installers and the menu builder are turned off, and without DISPLAY no
# graphics driver is loaded.
#
# Wine 10 (Debian 13), finding no X display, tries its Wayland driver, and
# where XDG_RUNTIME_DIR is not set (as root on a bare machine) the Wayland
# library writes "error: XDG_RUNTIME_DIR is invalid or not set in the
# environment." onto the console the program draws on. The tests give it a
# runtime directory of their own, private (mode 0700) as the XDG base
# directory rules want it, with no display in it. Wine 8 (Debian 12) never
# looks for one.
#
# Wine 10 also crashes as it starts (wineboot: a segmentation fault) when
# TMPDIR is set, to any folder, /tmp included: the tests start it without.
set(wine_directory "${CMAKE_CURRENT_BINARY_DIR}/windows")
set(wine_runtime_directory "${wine_directory}/xdg-runtime")
set(wine_environment
    "WINEPREFIX=${wine_directory}/wineprefix"
    "FRESH_WINEPREFIX=${wine_directory}/fresh-wineprefix"
    WINEARCH=win32
    WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d
    "XDG_RUNTIME_DIR=${wine_runtime_directory}"
)
set(wine_unset DISPLAY=unset: WAYLAND_DISPLAY=unset: TMPDIR=unset:)

if(CMAKE_CROSSCOMPILING_EMULATOR)
    file(MAKE_DIRECTORY "${wine_runtime_directory}")
    file(CHMOD "${wine_runtime_directory}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE
    )
endif()

# calculadora_wine_environment(TEST...): the tests start Wine with the
# settings above.
function(calculadora_wine_environment)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT ${wine_environment})
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${wine_unset})
endfunction()

# calculadora_wine_tests(TEST...): the tests run the program under Wine, in
# the prefix of the fixture wine; where Wine is missing they cannot run at
# all, and the windows suite says it is skipped (windows/CMakeLists.txt).
function(calculadora_wine_tests)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        set_tests_properties(${ARGN} PROPERTIES DISABLED TRUE)
        return()
    endif()
    set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine)
    calculadora_wine_environment(${ARGN})
endfunction()
