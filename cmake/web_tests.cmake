# The web page's tests, in headless Chromium driven by Selenium: the first
# python3 that can import Debian's python3-selenium runs them (the python3
# first in PATH may be another installation without it). Where none can,
# or Chromium is missing, they report themselves skipped (failed under CI:
# tests/prerequisite.py).
function(calculadora_python_has_selenium result candidate)
    execute_process(
        COMMAND "${candidate}" -c "import selenium"
        RESULT_VARIABLE status
        OUTPUT_QUIET ERROR_QUIET
    )
    if(NOT status EQUAL 0)
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()
find_program(
    CALCULADORA_WEB_PYTHON
    NAMES python3
    PATHS /usr/bin
    VALIDATOR calculadora_python_has_selenium
)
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
