# The web page's tests, in headless Chromium driven by Selenium (and in
# Firefox and WebKit, web_engine_*), run on the
# first python3 that can import Debian's python3-selenium. Where none can,
# or Chromium is missing, they report themselves skipped.
calculadora_find_test_python(CALCULADORA_WEB_PYTHON selenium)
if(NOT CALCULADORA_WEB_PYTHON)
    set(CALCULADORA_WEB_PYTHON "${Python3_EXECUTABLE}")
endif()

add_test(
    NAME web_page
    COMMAND "${CALCULADORA_WEB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/web_page.py" "${web_page_folder}"
            "${CMAKE_CURRENT_SOURCE_DIR}/transcripts"
)
add_test(
    NAME web_layout
    COMMAND "${CALCULADORA_WEB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/web_layout.py" "${web_page_folder}"
)
add_test(
    NAME web_phone
    COMMAND "${CALCULADORA_WEB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/web_phone.py" "${web_page_folder}"
)
add_test(
    NAME web_app
    COMMAND "${CALCULADORA_WEB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/web_app.py" "${web_page_folder}"
            "${CMAKE_CURRENT_SOURCE_DIR}/transcripts"
)
# What a person does with the page, in each browser engine: Chromium,
# Firefox ESR and WebKitGTK (tests/web_engines.py). A missing engine is a skip.
foreach(engine IN ITEMS chromium firefox webkit)
    add_test(
        NAME web_engine_${engine}
        COMMAND "${CALCULADORA_WEB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/web_every_engine.py" ${engine}
                "${web_page_folder}" "${CMAKE_CURRENT_SOURCE_DIR}/transcripts"
    )
    set_tests_properties(web_engine_${engine} PROPERTIES TIMEOUT 300)
endforeach()
# axe-core and Lighthouse, from tests/audit (npm ci in tests/install-prerequisites).
add_test(
    NAME web_audit
    COMMAND "${CALCULADORA_WEB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/web_audit.py" "${web_page_folder}"
)
add_test(
    NAME web_package
    COMMAND "${CALCULADORA_WEB_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/web_package.py" "${CMAKE_CPACK_COMMAND}"
            "${PROJECT_BINARY_DIR}" "${PROJECT_VERSION}"
)
set_tests_properties(web_page PROPERTIES TIMEOUT 900)
set_tests_properties(web_audit PROPERTIES TIMEOUT 600)
