# Where the Windows build cannot be made or run here, for the reason in
# calculadora_windows_suite_skipped: says so while configuring, and leaves
# one test that ctest reports as skipped.
message(WARNING "${calculadora_windows_suite_skipped}: Windows suite skipped")
add_test(NAME windows_suite COMMAND "${CMAKE_COMMAND}" -E echo
                                    "${calculadora_windows_suite_skipped}: Windows suite skipped")
set_tests_properties(windows_suite PROPERTIES SKIP_REGULAR_EXPRESSION "Windows suite skipped")
