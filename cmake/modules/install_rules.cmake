# What `cmake --install` puts where, on Windows and on Linux; the packages
# take it from here (packaging.cmake). The web page's is in web.cmake.
if(WIN32)
    install(TARGETS calculadora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Beside the program, with the line ends Notepad expects: the licence,
    # and the Spanish guide for the user, in UTF-8 with the byte-order mark
    # by which Notepad knows it. The guide is the sections of LEEME.md, the
    # users' page, that are for every system or for Windows: there each
    # section begins with its heading and ends at two empty lines.
    set(leeme_sections "CALCULADORA" "CÓMO SE INICIA EN WINDOWS" "UNA SESIÓN"
        "CÓMO SE ESCRIBEN LOS NÚMEROS" "LOS RESULTADOS" "CÓMO SE TERMINA"
        "CÓMO SE DESINSTALA EN WINDOWS" "LICENCIA"
    )
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LEEME.md)
    file(READ LEEME.md page)
    set(page "\n\n\n${page}")
    set(leeme_text "")
    foreach(heading IN LISTS leeme_sections)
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
        if(NOT leeme_text STREQUAL "")
            string(APPEND leeme_text "\n\n")
        endif()
        string(APPEND leeme_text "${section}")
    endforeach()
    string(ASCII 239 187 191 byte_order_mark)
    file(CONFIGURE OUTPUT LEEME.txt CONTENT "${byte_order_mark}${leeme_text}" @ONLY
         NEWLINE_STYLE CRLF
    )
    install(FILES "${PROJECT_BINARY_DIR}/LEEME.txt" "${PROJECT_BINARY_DIR}/LICENSE.txt"
            DESTINATION .)
else()
    include(compress)
    # The manual's date is the release's, the changelog's newest entry.
    include(packaging_date)
    configure_file(man/calculadora.1.in man/calculadora.1 @ONLY)
    calculadora_compress("${PROJECT_BINARY_DIR}/man/calculadora.1" manual_page)

    install(TARGETS calculadora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
    install(FILES "${manual_page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

    # The entry in the desktop's application menu, which opens a terminal
    # with the dialogue, and its icon: the drawing, and the PNGs made from
    # it where rsvg-convert was found.
    install(FILES packaging/linux/calculadora.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
    set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES "${calculadora_icon_svg}" DESTINATION ${hicolor}/scalable/apps COMPONENT desktop)
    while(calculadora_icon_pngs)
        list(POP_FRONT calculadora_icon_pngs size png)
        install(FILES "${png}" DESTINATION ${hicolor}/${size}x${size}/apps
                RENAME calculadora.png COMPONENT desktop)
    endwhile()
endif()
