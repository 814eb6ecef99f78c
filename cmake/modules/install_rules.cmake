# What `cmake --install` puts where, on Windows and on Linux; the packages
# take it from here (packaging.cmake). The web page's is in web.cmake.
if(WIN32)
    install(TARGETS calculadora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Beside the program, with the line ends Notepad expects: the licence,
    # and the Spanish guide, the sections of LEEME.md that are for every
    # system or for Windows.
    include(leeme)
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    calculadora_leeme("${PROJECT_BINARY_DIR}/LEEME.txt" "CALCULADORA" "CÓMO SE INICIA EN WINDOWS"
        "UNA SESIÓN" "CÓMO SE ESCRIBEN LOS NÚMEROS" "LOS RESULTADOS" "CÓMO SE TERMINA"
        "CÓMO SE DESINSTALA EN WINDOWS" "LICENCIA"
    )
    install(FILES "${PROJECT_BINARY_DIR}/LEEME.txt" "${PROJECT_BINARY_DIR}/LICENSE.txt"
            DESTINATION .)
else()
    include(compress)
    # The manual page is dated by the release (packaging_date).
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
