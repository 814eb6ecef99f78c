# Windows packages: a .zip, and an installer made by makensis (Debian
# package nsis) from our own NSIS.template.in. The installer puts the
# program into Program Files\Calculadora, adds "Calculadora de consola" to
# the Start menu and registers its uninstaller with Windows; its pages are
# Spanish, and its last one offers to open LEEME.txt and to start the
# program.
set(CPACK_GENERATOR ZIP)
find_program(CALCULADORA_MAKENSIS makensis)
if(CALCULADORA_MAKENSIS)
    list(APPEND CPACK_GENERATOR NSIS)
    set(CPACK_NSIS_EXECUTABLE "${CALCULADORA_MAKENSIS}")
else()
    include(prerequisite)
    calculadora_prerequisite_missing("makensis (Debian package nsis)" "no Windows installer")
endif()

# CPack finds NSIS.template.in here before its own.
list(PREPEND CMAKE_MODULE_PATH "${PROJECT_SOURCE_DIR}/packaging/windows")

set(CPACK_PACKAGE_INSTALL_DIRECTORY Calculadora)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Calculadora)
# What the Start menu and Apps show: a Spanish Windows' own calculator is
# "Calculadora" there. The description under it is the desktop entry's.
set(CPACK_NSIS_DISPLAY_NAME "Calculadora de consola")
set(desktop_entry "${PROJECT_SOURCE_DIR}/packaging/linux/calculadora.desktop")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${desktop_entry}")
file(STRINGS "${desktop_entry}" CPACK_CALCULADORA_COMMENT REGEX "^Comment=")
string(REGEX REPLACE "^Comment=" "" CPACK_CALCULADORA_COMMENT "${CPACK_CALCULADORA_COMMENT}")
set(CPACK_NSIS_PACKAGE_NAME Calculadora)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_BINARY_DIR}/LICENSE.txt")
# The installer and its uninstaller carry the program's icon
# (icons.cmake).
set(CPACK_NSIS_MUI_ICON "${calculadora_icon_ico}")
set(CPACK_NSIS_MUI_UNIICON "${calculadora_icon_ico}")

# Signed with Authenticode when cpack is given a code-signing certificate
# (cmake/cpack/authenticode.cmake): the program before it is packed, the
# installer after, before its checksum.
find_program(CALCULADORA_OSSLSIGNCODE osslsigncode)
set(CPACK_CALCULADORA_OSSLSIGNCODE "${CALCULADORA_OSSLSIGNCODE}")
list(APPEND CPACK_PRE_BUILD_SCRIPTS "${calculadora_cpack_scripts}/authenticode.cmake")
list(PREPEND CPACK_POST_BUILD_SCRIPTS "${calculadora_cpack_scripts}/authenticode.cmake")
