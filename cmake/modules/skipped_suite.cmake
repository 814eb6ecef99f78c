# calculadora_skipped_suite(SUITE MISSING [PACKAGES]): where a suite cannot
# be built or run here, for MISSING is not found: says so while
# configuring (an error with CI=true: prerequisite.cmake), and leaves one
# test, SUITE_suite, that ctest reports as skipped. With PACKAGES there is
# nothing to pack either, and the workflow's package step still succeeds
# and says so: CPack's External generator, given no package script, only
# writes a description of the package, SUITE-packages-skipped.json.
# The caller enables testing (enable_testing() in a function enables it
# for the function's scope alone, and no test file is written).
include(prerequisite)
function(calculadora_skipped_suite suite missing)
    set(skipped "the ${suite} suite is skipped")
    calculadora_prerequisite_missing("${missing}" "${skipped}")
    add_test(NAME ${suite}_suite COMMAND "${CMAKE_COMMAND}" -E echo "${missing} not found: ${skipped}")
    set_tests_properties(${suite}_suite PROPERTIES SKIP_REGULAR_EXPRESSION "${skipped}")
    if(ARGN STREQUAL "PACKAGES")
        set(CPACK_PACKAGE_NAME calculadora)
        set(CPACK_PACKAGE_FILE_NAME ${suite}-packages-skipped)
        set(CPACK_GENERATOR External)
        include(CPack)
    endif()
endfunction()
