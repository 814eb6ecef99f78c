# LICENSE, read once for everything that quotes it. Sets
# calculadora_copyright_line, its copyright line as written ("Copyright (c)
# 2026 the calculadora developers", the Windows version resource's);
# calculadora_copyright, what follows "Copyright (c) " (the Debian
# copyright file's); calculadora_copyright_holder, that less its years (the
# metainfo's developer); and calculadora_licence_terms, the terms below it.

file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
if(NOT licence MATCHES "\n(Copyright \\(c\\) (([0-9, -]+) ([^\n]+)))\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\" followed by the terms")
endif()
set(calculadora_copyright_line "${CMAKE_MATCH_1}")
set(calculadora_copyright "${CMAKE_MATCH_2}")
set(calculadora_copyright_holder "${CMAKE_MATCH_4}")
set(calculadora_licence_terms "${CMAKE_MATCH_5}")
