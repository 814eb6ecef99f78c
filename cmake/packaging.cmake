# Packages: a .deb and a .tar.gz on Linux; for Windows, see
# packaging_windows.cmake. They are written below the build tree, never
# into the source tree.
set(CPACK_PACKAGE_NAME calculadora)
set(CPACK_PACKAGE_VENDOR "calculadora")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)
else()
    include(${CMAKE_CURRENT_LIST_DIR}/packaging_debian.cmake)
    set(CPACK_GENERATOR DEB TGZ)
    # Each package takes the components that cmake/package_contents.cmake
    # lists for it, all in one file.
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package_contents.cmake")
    # The .tar.gz is the statically linked program, which runs on any
    # x86-64 Linux, with the licence at the top of what it unpacks.
    install(FILES LICENSE DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
endif()
include(CPack)
