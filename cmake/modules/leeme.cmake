# calculadora_leeme(OUTPUT HEADING...): OUTPUT, the Spanish guide for the
# users of one package, made of the sections of LEEME.md, the users' page,
# that HEADING names, in that order. In LEEME.md each section begins with
# its heading and ends at two empty lines. The guide is plain text that
# Notepad shows too: UTF-8 with the byte-order mark by which Notepad knows
# it, and CR LF line ends.
function(calculadora_leeme output)
    set(source "${PROJECT_SOURCE_DIR}/LEEME.md")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    file(READ "${source}" page)
    set(page "\n\n\n${page}")
    set(text "")
    foreach(heading IN LISTS ARGN)
        string(FIND "${page}" "\n\n\n${heading}\n" start)
        if(start EQUAL -1)
            message(FATAL_ERROR "LEEME.md has no section ${heading}")
        endif()
        math(EXPR start "${start} + 3")
        string(SUBSTRING "${page}" ${start} -1 section)
        string(FIND "${section}" "\n\n\n" end)
        if(NOT end EQUAL -1)
            math(EXPR end "${end} + 1")
            string(SUBSTRING "${section}" 0 ${end} section)
        endif()
        if(NOT text STREQUAL "")
            string(APPEND text "\n\n")
        endif()
        string(APPEND text "${section}")
    endforeach()
    string(ASCII 239 187 191 byte_order_mark)
    file(CONFIGURE OUTPUT "${output}" CONTENT "${byte_order_mark}${text}" @ONLY NEWLINE_STYLE CRLF)
endfunction()
