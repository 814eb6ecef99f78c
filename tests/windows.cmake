# The Windows build. Cross-compiled, it runs under Wine, the emulator that
# cmake/toolchains/mingw-w64-i686.cmake found, in a 32-bit Wine prefix of its own below
# this directory, which the fixture wine_prefix makes before the first test.
#
# Wine's own messages are kept off the program's standard error, so that
# any line there still fails a test: WINEDEBUG=-all silences its debug
# channels (fixme, err, warn); the one-time "wine: created the configuration
# directory" goes to the fixture, not to a test; the Mono and Gecko
# installers and the menu builder are turned off, and without DISPLAY no
# graphics driver is loaded.
get_directory_property(calculadora_program_tests TESTS)

add_test(
    NAME windows_executable
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/windows_executable.py"
            --icon "${calculadora_icon_ico}" $<TARGET_FILE:calculadora>
)
add_test(
    NAME windows_version_resource
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/windows_version_resource.py"
            $<TARGET_FILE:calculadora> "${PROJECT_VERSION}" "${PROJECT_DESCRIPTION}"
            "${PROJECT_SOURCE_DIR}/LICENSE"
)

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    calculadora_skipped_suite(windows "Wine not found")
    set_tests_properties(${calculadora_program_tests} PROPERTIES DISABLED TRUE)
    set(calculadora_package_run)
else()
    set(calculadora_package_run -- ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
add_test(
    NAME windows_package
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/windows_package.py"
            "${CMAKE_CPACK_COMMAND}" "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}"
            ${calculadora_package_run}
)

if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Wine 10 (Debian 13), finding no X display, tries its Wayland
    # driver, and where XDG_RUNTIME_DIR is not set (as root on a bare
    # machine) the Wayland library writes "error: XDG_RUNTIME_DIR is
    # invalid or not set in the environment." onto the console the
    # program draws on. The tests give it a runtime directory of their
    # own, private (mode 0700) as the XDG base directory rules want it,
    # with no display in it. Wine 8 (Debian 12) never looks for one.
    set(wine_runtime_directory "${CMAKE_CURRENT_BINARY_DIR}/xdg-runtime")
    file(MAKE_DIRECTORY "${wine_runtime_directory}")
    file(CHMOD "${wine_runtime_directory}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE
    )
    set(wine_environment
        "WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wineprefix"
        WINEARCH=win32
        WINEDEBUG=-all
        WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d
        "XDG_RUNTIME_DIR=${wine_runtime_directory}"
    )
    set(wine_without_display DISPLAY=unset: WAYLAND_DISPLAY=unset:)

    add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
    set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)

    # Waits until the prefix's Wine server has gone, so that no Wine
    # process outlives the tests.
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 wine)
    cmake_path(GET wine PARENT_PATH wine_directory)
    find_program(calculadora_wineserver wineserver HINTS "${wine_directory}")
    if(calculadora_wineserver)
        add_test(NAME wine_server_exit COMMAND "${calculadora_wineserver}" -w)
        set_tests_properties(wine_server_exit PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

        # The installer, on a 32-bit and on a 64-bit Windows, each in a
        # Wine prefix of its own that it makes, waits on and removes: they
        # need no fixture. Debian's wine runs a 32-bit prefix only; a
        # 64-bit one takes the wine64 loader (package wine64), which
        # Debian keeps in /usr/lib/wine. Without it the 64-bit test
        # reports itself skipped.
        find_program(
            calculadora_wine64 wine64 HINTS "${wine_directory}" PATHS /usr/lib/wine
        )
        set(installer_wine_win32 ${CMAKE_CROSSCOMPILING_EMULATOR})
        set(installer_wine_win64 "${calculadora_wine64}")
        foreach(windows IN ITEMS win32 win64)
            add_test(
                NAME windows_installer.${windows}
                COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/windows_installer.py"
                        "${CMAKE_CPACK_COMMAND}" "${PROJECT_BINARY_DIR}" "${PROJECT_VERSION}"
                        "${calculadora_wineserver}" ${windows} -- ${installer_wine_${windows}}
            )
            # Each runs cpack, as windows_package does, which installs from
            # this build tree (its preinstall step, its
            # install_manifest.txt).
            set_tests_properties(
                windows_installer.${windows} PROPERTIES TIMEOUT 900 RESOURCE_LOCK cpack
            )
        endforeach()
        set_tests_properties(windows_package PROPERTIES RESOURCE_LOCK cpack)

        # The packages signed with a throwaway certificate, checked, run
        # and installed in a Wine prefix of the test's own.
        add_test(
            NAME windows_signing
            COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/windows_signing.py"
                    "${CMAKE_CPACK_COMMAND}" "${PROJECT_BINARY_DIR}" "${calculadora_wineserver}"
                    -- ${CMAKE_CROSSCOMPILING_EMULATOR}
        )
        set_tests_properties(windows_signing PROPERTIES TIMEOUT 900 RESOURCE_LOCK cpack)
    endif()

    # The dialogue at a Windows console: on a pseudo-terminal, Wine
    # gives the program a console, and cmd's pause waits for a key.
    # It runs alone. The Wine server, and the services it starts, hold
    # the standard error of the program that started them until the
    # server ends, which this test's seconds at the console put off: a
    # test beside it whose program had started the server would wait
    # that long for its pipe to close.
    add_test(
        NAME windows_console
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/windows_console.py"
                ${calculadora_command}
    )
    set_tests_properties(
        windows_console PROPERTIES FIXTURES_REQUIRED wine RUN_SERIAL TRUE TIMEOUT 300
    )

    set_tests_properties(
        ${calculadora_program_tests} windows_package
        PROPERTIES FIXTURES_REQUIRED wine
    )
    get_directory_property(calculadora_wine_tests TESTS)
    list(REMOVE_ITEM calculadora_wine_tests windows_executable windows_version_resource)
    set_property(TEST ${calculadora_wine_tests} APPEND PROPERTY ENVIRONMENT ${wine_environment})
    set_property(
        TEST ${calculadora_wine_tests}
        APPEND PROPERTY ENVIRONMENT_MODIFICATION ${wine_without_display}
    )
endif()
