# The web page's tests, in headless Chromium driven by Selenium, run on the
# first python3 that can import Debian's python3-selenium. Where none can,
# or Chromium is missing, they report themselves skipped.
include(${CMAKE_CURRENT_LIST_DIR}/test_python.cmake)
calculadora_find_test_python(CALCULADORA_WEB_PYTHON selenium)
if(NOT CALCULADORA_WEB_PYTHON)
    set(CALCULADORA_WEB_PYTHON "${Python3_EXECUTABLE}")
endif()

set(web_tests "${PROJECT_SOURCE_DIR}/tests")
add_test(
    NAME web_page
    COMMAND "${CALCULADORA_WEB_PYTHON}" "${web_tests}/web_page.py" "${web_page_folder}"
            "${web_tests}/transcripts"
)
add_test(
    NAME web_layout
    COMMAND "${CALCULADORA_WEB_PYTHON}" "${web_tests}/web_layout.py" "${web_page_folder}"
)
add_test(
    NAME web_package
    COMMAND "${CALCULADORA_WEB_PYTHON}" "${web_tests}/web_package.py" "${CMAKE_CPACK_COMMAND}"
            "${PROJECT_BINARY_DIR}" "${PROJECT_VERSION}"
)
set_tests_properties(web_page web_layout web_package PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(web_page PROPERTIES TIMEOUT 900)
