# The .deb, made to Debian's policy so that lintian accepts it: the program
# linked against the system's shared libraries, its Depends worked out by
# dpkg-shlibdeps, a machine-readable copyright file, the changelog and the
# manual page compressed with gzip -9n, and a Maintainer set by whoever
# builds the package.
#
# The Maintainer is written in the control file, in the newest changelog
# entry's trailer and in the metainfo (metainfo.cmake). By default it is the
# one the committed changelog names, a placeholder.
file(STRINGS "${calculadora_changelog}" newest_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT newest_trailer MATCHES "^ -- ([^<>]+ <([^<>]+)>)  ")
    message(FATAL_ERROR "${calculadora_changelog}: no \"NAME <ADDRESS>\" in \"${newest_trailer}\"")
endif()
set(CALCULADORA_MAINTAINER "${CMAKE_MATCH_1}"
    CACHE STRING "Maintainer of the .deb: who builds it and answers for it"
)
if(NOT CALCULADORA_MAINTAINER MATCHES "^[^<>\n]+ <([^<>@\n]+@[^<>@\n]+)>$")
    message(FATAL_ERROR "CALCULADORA_MAINTAINER is \"${CALCULADORA_MAINTAINER}\", not \"NAME <ADDRESS>\"")
endif()
set(calculadora_maintainer_address "${CMAKE_MATCH_1}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CALCULADORA_MAINTAINER}")

# The project's home page: the .deb's Homepage and the metainfo's address.
# The default is a placeholder in example.org, as the apt repository's is.
set(CALCULADORA_HOMEPAGE "https://calculadora.example.org"
    CACHE STRING "The project's home page, where its screenshot is published too"
)
if(NOT CALCULADORA_HOMEPAGE MATCHES "^https://[^/ ]+(/[^ ]*[^/ ])?$")
    message(FATAL_ERROR "CALCULADORA_HOMEPAGE is \"${CALCULADORA_HOMEPAGE}\", not https://HOST/PATH without a final /")
endif()
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CALCULADORA_HOMEPAGE}")

# dpkg's name for the processor names both packages: this machine's, or the
# one a cross build's toolchain file gives (cmake/toolchains/debian-cross.cmake).
if(NOT DEFINED calculadora_debian_architecture)
    execute_process(
        COMMAND dpkg --print-architecture
        OUTPUT_VARIABLE calculadora_debian_architecture
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE dpkg_status
    )
    if(NOT dpkg_status EQUAL 0)
        set(calculadora_debian_architecture ${CMAKE_SYSTEM_PROCESSOR})
    endif()
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${calculadora_debian_architecture})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console calculator that speaks Spanish")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Leads one user through four fixed calculations, always in the same order:
the sum and the difference of two whole numbers (32-bit, wrapping around),
then the quotient and the product of two real numbers (IEEE 754 single
precision). For each it asks in Spanish for two numbers and writes one
labelled result; after the last one it waits for a key. It has no menu, no
options and no error messages, and it reads its numbers from a pipe as well
as from the terminal."
)

# The changelog is the package's history, and its latest entry must be the
# version being packaged.
file(STRINGS "${calculadora_changelog}" latest_entry LIMIT_COUNT 1)
if(NOT latest_entry MATCHES "^calculadora \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "${calculadora_changelog} does not begin with version ${PROJECT_VERSION}: ${latest_entry}")
endif()
# The newest entry is the package being made: its trailer names who makes it.
string(FIND "${newest_trailer}" ">  " date_start)
math(EXPR date_start "${date_start} + 1")
string(SUBSTRING "${newest_trailer}" ${date_start} -1 trailer_date)
file(READ "${calculadora_changelog}" changelog)
string(FIND "${changelog}" "\n${newest_trailer}\n" trailer_start)
math(EXPR trailer_start "${trailer_start} + 1")
string(SUBSTRING "${changelog}" 0 ${trailer_start} newer_lines)
string(LENGTH "${newer_lines}${newest_trailer}" trailer_end)
string(SUBSTRING "${changelog}" ${trailer_end} -1 older_lines)
set(changelog "${newer_lines} -- ${CALCULADORA_MAINTAINER}${trailer_date}${older_lines}")
set(packaged_changelog "${PROJECT_BINARY_DIR}/debian/changelog")
if(EXISTS "${packaged_changelog}")
    file(READ "${packaged_changelog}" written_changelog)
endif()
# Written only when it changes, so that it is compressed again only then.
if(NOT changelog STREQUAL "${written_changelog}")
    file(WRITE "${packaged_changelog}" "${changelog}")
endif()
calculadora_compress("${packaged_changelog}" compressed_changelog)

# The Debian source package's debian/ folder (cmake/scripts/debian_source.cmake):
# the files of packaging/debian/, those made from its templates (NAME.in),
# the same copyright file, and the same changelog, its newest version with
# the Debian revision that the format 3.0 (quilt) requires.
set(calculadora_debian_revision 1)
set(calculadora_debian_folder "${PROJECT_BINARY_DIR}/debian-source/debian")
string(REGEX REPLACE "^calculadora \\(${PROJECT_VERSION}\\)"
       "calculadora (${PROJECT_VERSION}-${calculadora_debian_revision})" source_changelog "${changelog}")
file(WRITE "${calculadora_debian_folder}.changelog" "${source_changelog}")
configure_file("${calculadora_debian_folder}.changelog" "${calculadora_debian_folder}/changelog" COPYONLY)
string(REPLACE "\n\n" "\n.\n" calculadora_control_description "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
string(REPLACE "\n" "\n " calculadora_control_description " ${calculadora_control_description}")
configure_file(packaging/debian/control.in "${calculadora_debian_folder}/control" @ONLY)
set(ARCHIVE_EXT "@ARCHIVE_EXT@")
foreach(template IN ITEMS watch upstream/metadata)
    configure_file(packaging/debian/${template}.in "${calculadora_debian_folder}/${template}" @ONLY)
endforeach()

# The copyright file is made from LICENSE: its copyright line, then the
# licence's terms, indented and with "." for each empty line.
include(licence)
string(REPLACE "\n\n" "\n.\n" calculadora_licence_text "${calculadora_licence_terms}")
string(REPLACE "\n" "\n " calculadora_licence_text " ${calculadora_licence_text}")
configure_file(packaging/debian/copyright.in debian/copyright @ONLY)
configure_file("${PROJECT_BINARY_DIR}/debian/copyright" "${calculadora_debian_folder}/copyright" COPYONLY)

install(
    TARGETS calculadora_shared
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT debian
    EXCLUDE_FROM_ALL
)
install(
    FILES "${PROJECT_BINARY_DIR}/debian/copyright" "${compressed_changelog}"
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian
    EXCLUDE_FROM_ALL
)
