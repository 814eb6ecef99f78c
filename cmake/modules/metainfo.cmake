# The AppStream metainfo, by which software centres list the program,
# installed with the menu entry into every Linux package. Its texts are
# those the packages already say: the name and the Spanish summary of the
# menu entry, the English summary and description of the .deb, the opening
# paragraph of LEEME.md; its addresses and its maintainer those of the
# .deb (packaging_debian.cmake), its release the changelog's newest entry.

# A component's id is a reverse domain name that never changes once
# published; the desktop-id names the menu entry.
set(calculadora_appstream_id org.example.calculadora)
string(REGEX REPLACE "\\.[^.]+$" "" calculadora_developer_id "${calculadora_appstream_id}")

set(desktop_entry "${PROJECT_SOURCE_DIR}/packaging/linux/calculadora.desktop")
set(leeme "${PROJECT_SOURCE_DIR}/LEEME.md")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${desktop_entry}" "${leeme}")

function(calculadora_desktop_entry_value result key)
    file(STRINGS "${desktop_entry}" line REGEX "^${key}=" LIMIT_COUNT 1)
    if(NOT line MATCHES "^${key}=(.+)$")
        message(FATAL_ERROR "${desktop_entry} has no ${key}")
    endif()
    set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# In a function, so that its many names stay its own.
function(calculadora_metainfo)
    calculadora_desktop_entry_value(name Name)
    calculadora_desktop_entry_value(summary_es Comment)
    calculadora_desktop_entry_value(icon Icon)
    calculadora_desktop_entry_value(categories Categories)
    # The names between its semicolons.
    string(REGEX MATCHALL "[A-Za-z0-9_-]+" categories "${categories}")
    list(TRANSFORM categories PREPEND "    <category>")
    list(TRANSFORM categories APPEND "</category>")
    list(JOIN categories "\n" calculadora_categories)
    # The .deb's summary begins in small letters, as Debian's do.
    string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
    set(summary "${first}${rest}")
    # Paragraphs of lines joined by spaces.
    string(REPLACE "\n" " " description "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
    file(READ "${leeme}" page)
    if(NOT page MATCHES "^[^\n]+\n=+\n\n([^\n]+(\n[^\n]+)*)\n\n")
        message(FATAL_ERROR "${leeme} does not open with a title and a paragraph")
    endif()
    string(REPLACE "\n" " " description_es "${CMAKE_MATCH_1}")
    # LICENSE's holder: "the calculadora developers".
    include(licence)
    set(developer "${calculadora_copyright_holder}")
    set(maintainer_address "${calculadora_maintainer_address}")
    set(homepage "${CALCULADORA_HOMEPAGE}")
    # docs/terminal-dialogue.png, which docs/take-terminal-screenshot takes,
    # published at the home page (docs/releasing.md).
    set(screenshot_url "${CALCULADORA_HOMEPAGE}/terminal-dialogue.png")

    # Each as the template's calculadora_NAME, with what XML reserves escaped.
    foreach(text IN ITEMS name icon summary summary_es description description_es developer
                          maintainer_address homepage screenshot_url)
        string(REPLACE "&" "&amp;" value "${${text}}")
        string(REPLACE "<" "&lt;" value "${value}")
        string(REPLACE ">" "&gt;" value "${value}")
        set(calculadora_${text} "${value}")
    endforeach()

    set(calculadora_metainfo "${PROJECT_BINARY_DIR}/metainfo/${calculadora_appstream_id}.metainfo.xml")
    configure_file(packaging/linux/calculadora.metainfo.xml.in "${calculadora_metainfo}" @ONLY)
    install(FILES "${calculadora_metainfo}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
endfunction()
calculadora_metainfo()
