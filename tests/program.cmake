# The program's own tests, on every platform but the web page: the
# transcript cases, and how the program meets its streams, its terminal,
# its locale, its documents and its install.

# Every transcript case a second time under Valgrind's Memcheck, as
# memcheck.NAME. An invalid access, a use of an uninitialised value or a
# definite leak makes valgrind exit with status 99 and write its report to
# standard error, and either fails the case. (CTest's own memcheck mode,
# ctest -T memcheck, would put valgrind in front of the Python script rather
# than the program, by default counts defects without failing the run, and
# cannot be a step of a workflow preset.)
option(CALCULADORA_MEMCHECK "Also run the transcript cases under Valgrind Memcheck" OFF)
if(CALCULADORA_MEMCHECK)
    if(CMAKE_CROSSCOMPILING)
        message(FATAL_ERROR "CALCULADORA_MEMCHECK runs a native build only")
    endif()
    find_program(CALCULADORA_VALGRIND valgrind REQUIRED)
    set(memcheck_command
        "${CALCULADORA_VALGRIND}" --tool=memcheck --error-exitcode=99 --leak-check=full
        --errors-for-leak-kinds=definite --quiet
    )
endif()

# One test per transcript case: a new case is a new NAME.in (or NAME.in.py,
# which makes the input) beside its NAME.out.
file(GLOB transcript_inputs CONFIGURE_DEPENDS
     "${CMAKE_CURRENT_SOURCE_DIR}/transcripts/*.in"
     "${CMAKE_CURRENT_SOURCE_DIR}/transcripts/*.in.py"
)
foreach(input IN LISTS transcript_inputs)
    cmake_path(GET input STEM case)
    add_test(
        NAME transcript.${case}
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/transcript.py"
                --platform ${calculadora_platform} ${calculadora_nan} "${input}" --
                ${calculadora_command}
    )
    if(CALCULADORA_MEMCHECK)
        add_test(
            NAME memcheck.${case}
            COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/transcript.py"
                    --timeout 300 ${calculadora_nan} "${input}" -- ${memcheck_command}
                    ${calculadora_command}
        )
    endif()
endforeach()

add_test(
    NAME output_sinks
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/output_sinks.py"
            ${calculadora_command}
)

add_test(
    NAME closed_input
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/closed_input.py"
            --platform ${calculadora_platform} ${calculadora_nan} -- ${calculadora_command}
)

if(NOT WIN32)
    # On Windows the pause is the command processor's, which this does not
    # test.
    add_test(
        NAME pipe_pause
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/pipe_pause.py"
                ${calculadora_command}
    )
    add_test(
        NAME terminal
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/terminal.py"
                ${calculadora_command}
    )
    add_test(
        NAME locales
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/locales.py"
                ${calculadora_nan} ${calculadora_command}
    )
    # The examples in README.md, LEEME.txt and the manual page.
    add_test(
        NAME examples
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/examples.py"
                "${PROJECT_SOURCE_DIR}" ${calculadora_command}
    )
    add_test(
        NAME install_and_package
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/install_and_package.py"
                "${CMAKE_COMMAND}" "${CMAKE_CPACK_COMMAND}" "${PROJECT_BINARY_DIR}"
                ${CALCULADORA_STATIC} $<BOOL:${CALCULADORA_RSVG_CONVERT}>
                ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} "${calculadora_linux_packages}" --
                ${calculadora_command}
    )
endif()

# Built with libc++, or for ARM and run by its emulator, the program writes
# the same bytes as with libstdc++ on this machine (but for the spelling of
# NaN), the reference, which this builds with g++ below this directory.
if(CALCULADORA_LIBCXX)
    set(calculadora_differential standard_libraries)
elseif(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(calculadora_differential native_reference)
endif()
if(DEFINED calculadora_differential)
    add_test(
        NAME ${calculadora_differential}
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/differential.py"
                --build-reference "${CMAKE_COMMAND}" "${PROJECT_SOURCE_DIR}"
                "${CMAKE_CURRENT_BINARY_DIR}/libstdcxx_reference" ${calculadora_nan} --
                ${calculadora_command}
    )
    set_tests_properties(${calculadora_differential} PROPERTIES TIMEOUT 600)
endif()

# With libc++: the dialogue fuzzed in-process for a minute, under the
# sanitizers, and every input the fuzzer keeps read by the libc++ program as
# by the libstdc++ one (tests/fuzz_dialogue.py).
if(CALCULADORA_LIBCXX)
    add_test(
        NAME fuzz_dialogue
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dialogue.py" --cmake
                "${CMAKE_COMMAND}" --source "${PROJECT_SOURCE_DIR}" --build
                "${CMAKE_CURRENT_BINARY_DIR}/fuzz" --seconds 60 "--warnings=${CALCULADORA_WARNINGS}"
                ${calculadora_nan} -- ${calculadora_command}
    )
    set_tests_properties(fuzz_dialogue PROPERTIES TIMEOUT 900)
endif()

# The 32-bit ARM build runs on the oldest Raspberry Pi's processor.
if(calculadora_cross_every_raspberry_pi)
    add_test(
        NAME arm1176
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/arm1176.py"
                "${CMAKE_READELF}" "${calculadora_qemu}" $<TARGET_FILE:calculadora>
    )
endif()

# The .deb installed in a fresh Debian root of its architecture, by apt,
# and run there under qemu (cmake --workflow --preset arm64).
option(CALCULADORA_ROOT_CHECK "Install the .deb in a fresh Debian root of its architecture" OFF)
if(CALCULADORA_ROOT_CHECK)
    add_test(
        NAME debian_root
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/debian_root.py"
                "${CMAKE_CPACK_COMMAND}" "${PROJECT_BINARY_DIR}" ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
                $<TARGET_FILE:calculadora>
    )
    set_tests_properties(debian_root PROPERTIES TIMEOUT 1800)
endif()
