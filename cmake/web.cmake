# The calculator as a web page, built with emscripten: main.cpp and
# host_web.cpp in WebAssembly, inside the script that runs them
# (-sSINGLE_FILE), inside one HTML file with the page's own script and
# style (web/assemble.py). The page opens from disk or from any static web
# server, and stands in for the terminal (web/terminal.js).
#
# A read of standard input, and the pause, sleep until the page has a line
# or a key for them (-sASYNCIFY, web/library.js), so the page goes on
# working while the program waits. There is no file system: the program's
# only streams are the page's.

find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

set(web_sources "${PROJECT_SOURCE_DIR}/web")
set(web_link_options
    "SHELL:--js-library ${web_sources}/library.js"
    -sASYNCIFY
    -sASYNCIFY_IMPORTS=wasi_snapshot_preview1.fd_read,env.calculadora_wait_for_key
    -sSINGLE_FILE
    -sMODULARIZE
    -sEXPORT_NAME=createCalculadora
    -sENVIRONMENT=web
    -sFILESYSTEM=0
    -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=1
    -sDYNAMIC_EXECUTION=0
    -sINCOMING_MODULE_JS_API=terminal,onExit
)
target_link_options(calculadora PRIVATE ${web_link_options})
set_property(TARGET calculadora APPEND PROPERTY LINK_DEPENDS "${web_sources}/library.js")

# The project's icon becomes the page's.
set(web_icon "${PROJECT_SOURCE_DIR}/icons/calculadora.svg")

# calculadora_web_page(TARGET PROGRAM FOLDER): FOLDER/index.html, the page
# for the program that the executable target PROGRAM is.
function(calculadora_web_page target program folder)
    add_custom_command(
        OUTPUT "${folder}/index.html"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
        COMMAND Python3::Interpreter "${web_sources}/assemble.py" --template "${web_sources}/page.html"
                --style "${web_sources}/style.css" --program $<TARGET_FILE:${program}>
                --terminal "${web_sources}/terminal.js" --icon "${web_icon}"
                --output "${folder}/index.html"
        DEPENDS ${program} "${web_sources}/assemble.py" "${web_sources}/page.html"
                "${web_sources}/style.css" "${web_sources}/terminal.js" ${web_icon}
        COMMENT "The web page: ${folder}/index.html"
        VERBATIM
    )
    add_custom_target(${target} ${ARGN} DEPENDS "${folder}/index.html")
endfunction()

set(web_page_folder "${PROJECT_BINARY_DIR}/page")
set(web_page "${web_page_folder}/index.html")
calculadora_web_page(web_page calculadora "${web_page_folder}" ALL)

# The floor that bench/web measures the page against: the same page and
# the same link for a program that only writes one line.
add_executable(web_floor EXCLUDE_FROM_ALL "${PROJECT_SOURCE_DIR}/bench/web_floor.cpp")
target_link_options(web_floor PRIVATE ${web_link_options})
calculadora_web_page(web_floor_page web_floor "${PROJECT_BINARY_DIR}/bench-floor")

# The package: the page's folder, as calculadora-VERSION-web.zip.
install(FILES "${web_page}" "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION .)
set(CPACK_PACKAGE_NAME calculadora)
set(CPACK_PACKAGE_VENDOR "calculadora")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "calculadora-${PROJECT_VERSION}-web")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
)
# Made the same by every build of the same commit, as the other packages
# are (cmake/packaging.cmake): the source's date on every entry, in name
# order and owned by root, and SHA256SUMS beside it.
include(${CMAKE_CURRENT_LIST_DIR}/packaging_date.cmake)
set(CPACK_CALCULADORA_SOURCE_DATE_EPOCH ${calculadora_source_date_epoch})
set(CPACK_CALCULADORA_CMAKE "${CMAKE_COMMAND}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/packaging_cpack.cmake")
set(CPACK_POST_BUILD_SCRIPTS
    "${CMAKE_CURRENT_LIST_DIR}/packaging_archives.cmake"
    "${CMAKE_CURRENT_LIST_DIR}/packaging_checksums.cmake"
)
include(CPack)

include(CTest)
if(BUILD_TESTING)
    include(${CMAKE_CURRENT_LIST_DIR}/web_tests.cmake)
endif()
