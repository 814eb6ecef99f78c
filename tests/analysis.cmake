# Static analysis of every source file, each finding an error: clang-tidy
# with the checks in .clang-tidy, on this build's compile commands (the
# Windows and web hosts' files, which no Linux build compiles, take those
# of their neighbours), and cppcheck on the same files.
option(CALCULADORA_STATIC_ANALYSIS "Run clang-tidy and cppcheck as tests" OFF)
if(CALCULADORA_STATIC_ANALYSIS)
    if(NOT CMAKE_EXPORT_COMPILE_COMMANDS)
        message(FATAL_ERROR "CALCULADORA_STATIC_ANALYSIS needs CMAKE_EXPORT_COMPILE_COMMANDS")
    endif()
    find_program(CALCULADORA_CLANG_TIDY clang-tidy REQUIRED)
    find_program(CALCULADORA_CPPCHECK cppcheck REQUIRED)
    # Every file of the program, whichever platform or library compiles it.
    file(GLOB analysed_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.cpp")

    add_test(
        NAME static_analysis.clang_tidy
        COMMAND "${CALCULADORA_CLANG_TIDY}" -p "${PROJECT_BINARY_DIR}" --quiet ${analysed_sources}
    )
    # cppcheck 2.11 and later (Debian 13 has 2.17) follow only so many
    # branches unless told to follow all, and say so as a failure; 2.10
    # (Debian 12) always follows all and does not know the option.
    execute_process(
        COMMAND "${CALCULADORA_CPPCHECK}" --version
        OUTPUT_VARIABLE cppcheck_version
        OUTPUT_STRIP_TRAILING_WHITESPACE
    )
    string(REGEX REPLACE "^Cppcheck " "" cppcheck_version "${cppcheck_version}")
    set(cppcheck_all_branches)
    if(cppcheck_version VERSION_GREATER_EQUAL 2.11)
        set(cppcheck_all_branches --check-level=exhaustive)
    endif()
    add_test(
        NAME static_analysis.cppcheck
        COMMAND "${CALCULADORA_CPPCHECK}" --enable=warning,style,performance,portability
                ${cppcheck_all_branches} --error-exitcode=1 --inline-suppr --std=c++20
                --language=c++ --library=posix --quiet ${analysed_sources}
    )
    # A finding fails the test even where the tool's exit status would not.
    set_tests_properties(
        static_analysis.clang_tidy static_analysis.cppcheck
        PROPERTIES FAIL_REGULAR_EXPRESSION "(warning|error|style|performance|portability):"
    )
endif()
