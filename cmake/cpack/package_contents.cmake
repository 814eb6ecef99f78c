# Read by cpack once for each package it makes: which install components go
# into it (cmake/modules/install_rules.cmake installs them).
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL debian manual desktop)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_COMPONENTS_ALL program manual tarball desktop)
    # Named by its processor, as the .deb is, and unpacks into a folder of
    # the same name, calculadora-VERSION-Linux-ARCH/, not into the current
    # folder.
    set(CPACK_PACKAGE_FILE_NAME
        "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-Linux-${CPACK_CALCULADORA_ARCHITECTURE}"
    )
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
