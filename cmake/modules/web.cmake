# The calculator as a web page, built with emscripten: src/main.cpp and
# src/host_web.cpp in WebAssembly, inside the script that runs them
# (-sSINGLE_FILE), inside one HTML file with the page's own script and
# style (web/assemble.py). The page opens from disk or from any static web
# server, and stands in for the terminal (web/terminal.js). Beside it, what
# makes it an app once served over HTTPS: its manifest, its icons (PNGs
# that rsvg-convert draws from the project's drawing) and its service
# worker, which keeps the folder's files for use offline.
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
find_program(CALCULADORA_RSVG_CONVERT rsvg-convert)
if(NOT CALCULADORA_RSVG_CONVERT)
    message(FATAL_ERROR "The web page's app icons are drawn by rsvg-convert (Debian package librsvg2-bin)")
endif()
# The manifest's icons, NAME|rsvg-convert's arguments: the drawing at the
# two sizes that Chromium asks of an app, and a maskable one, the drawing
# at 60 % inside the circle that a launcher may cut out of it, on the
# manifest's background colour; and the icon an iPhone's "Add to Home
# Screen" takes (link rel="apple-touch-icon", 180 pixels), the drawing at
# 85 % on that colour, since iOS rounds the corners of a square and draws
# what is transparent black.
file(READ "${web_sources}/manifest.webmanifest" web_manifest)
string(JSON web_background GET "${web_manifest}" background_color)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${web_sources}/manifest.webmanifest")
set(web_app_icons
    "calculadora-192.png|--width=192|--height=192"
    "calculadora-512.png|--width=512|--height=512"
    "calculadora-maskable-512.png|--width=308|--height=308|--page-width=512|--page-height=512|--left=102|--top=102|--background-color=${web_background}"
    "apple-touch-icon.png|--width=152|--height=152|--page-width=180|--page-height=180|--left=14|--top=14|--background-color=${web_background}"
)

# calculadora_web_page(TARGET PROGRAM FOLDER): FOLDER/index.html, the page
# for the program that the executable target PROGRAM is, with what makes
# it an app beside it; TARGET_files lists them, TARGET_assemble is
# web/assemble.py's command line that makes them.
function(calculadora_web_page target program folder)
    set(pictures)
    foreach(icon IN LISTS web_app_icons)
        string(REPLACE "|" ";" arguments "${icon}")
        list(POP_FRONT arguments name)
        add_custom_command(
            OUTPUT "${folder}/${name}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
            COMMAND "${CALCULADORA_RSVG_CONVERT}" ${arguments} --output "${folder}/${name}" "${web_icon}"
            DEPENDS "${web_icon}"
            COMMENT "Drawing ${folder}/${name}"
            VERBATIM
        )
        list(APPEND pictures "${folder}/${name}")
    endforeach()
    set(made index.html manifest.webmanifest service-worker.js)
    list(TRANSFORM made PREPEND "${folder}/")
    set(assemble
        "${web_sources}/assemble.py" --template "${web_sources}/page.html"
        --style "${web_sources}/style.css" --program $<TARGET_FILE:${program}>
        --terminal "${web_sources}/terminal.js" --app "${web_sources}/app.js" --icon "${web_icon}"
        --manifest "${web_sources}/manifest.webmanifest" --worker "${web_sources}/service-worker.js"
        --folder "${folder}" ${pictures}
    )
    add_custom_command(
        OUTPUT ${made}
        COMMAND Python3::Interpreter ${assemble}
        DEPENDS ${program} ${pictures} "${web_sources}/assemble.py" "${web_sources}/page.html"
                "${web_sources}/style.css" "${web_sources}/terminal.js" "${web_sources}/app.js"
                "${web_sources}/manifest.webmanifest" "${web_sources}/service-worker.js" ${web_icon}
        COMMENT "The web page: ${folder}/index.html"
        VERBATIM
    )
    add_custom_target(${target} ${ARGN} DEPENDS ${made})
    set(${target}_files ${made} ${pictures} PARENT_SCOPE)
    # How the folder is made, for a test that makes it again from other inputs.
    set(${target}_assemble ${assemble} PARENT_SCOPE)
endfunction()

set(web_page_folder "${PROJECT_BINARY_DIR}/page")
set(web_page "${web_page_folder}/index.html")
calculadora_web_page(web_page calculadora "${web_page_folder}" ALL)

# The floor that bench/web measures the page against: the same page and
# the same link for a program that only writes one line.
add_executable(web_floor EXCLUDE_FROM_ALL "${PROJECT_SOURCE_DIR}/bench/web_floor.cpp")
target_link_options(web_floor PRIVATE ${web_link_options})
calculadora_web_page(web_floor_page web_floor "${PROJECT_BINARY_DIR}/bench-floor")

# What the package holds (packaging.cmake): the page's folder, the licence
# and, outside what the service worker serves, the Spanish guide, the
# sections of LEEME.md that are for every system or for the page.
include(leeme)
calculadora_leeme("${PROJECT_BINARY_DIR}/LEEME.txt" "CALCULADORA" "CÓMO SE USA LA PÁGINA" "UNA SESIÓN"
    "CÓMO SE ESCRIBEN LOS NÚMEROS" "LOS RESULTADOS" "LICENCIA"
)
install(FILES ${web_page_files} "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_BINARY_DIR}/LEEME.txt"
        DESTINATION .)
