# The .deb, made to Debian's policy so that lintian accepts it: the program
# linked against the system's shared libraries, its Depends worked out by
# dpkg-shlibdeps, a machine-readable copyright file, the changelog and the
# manual page compressed with gzip -9n, and a Maintainer set by whoever
# builds the package.
set(CALCULADORA_MAINTAINER "calculadora developers <calculadora@example.org>"
    CACHE STRING "Maintainer of the .deb: who builds it and answers for it"
)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CALCULADORA_MAINTAINER}")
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
calculadora_compress("${calculadora_changelog}" compressed_changelog)

# The copyright file is made from LICENSE: its copyright line, then the
# licence's terms, indented and with "." for each empty line.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" followed by the terms")
endif()
set(calculadora_copyright "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" calculadora_licence_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " calculadora_licence_text " ${calculadora_licence_text}")
configure_file(packaging/debian/copyright.in debian/copyright @ONLY)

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
