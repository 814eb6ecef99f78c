# Where the web page cannot be built here, for the reason in
# calculadora_web_suite_skipped: says so while configuring, leaves one test
# that ctest reports as skipped, and a package step that makes nothing (as
# cmake/windows_packages_skipped.cmake does).
message(WARNING "${calculadora_web_suite_skipped}: web suite skipped")
add_test(NAME web_suite COMMAND "${CMAKE_COMMAND}" -E echo
                                "${calculadora_web_suite_skipped}: web suite skipped")
set_tests_properties(web_suite PROPERTIES SKIP_REGULAR_EXPRESSION "web suite skipped")
set(CPACK_PACKAGE_NAME calculadora)
set(CPACK_PACKAGE_FILE_NAME web-packages-skipped)
set(CPACK_GENERATOR External)
include(CPack)
