# Packages: a .deb and a .tar.gz on Linux (packaging_debian.cmake), a
# .zip and an installer for Windows (packaging_windows.cmake), and a .zip
# of the web page. They are written below the build tree, never
# into the source tree.
set(CPACK_PACKAGE_NAME calculadora)
set(CPACK_PACKAGE_VENDOR "calculadora")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)

# The same commit makes the same bytes, wherever and whenever it is built:
# what records a date records the source's (packaging_date.cmake),
# and nothing records the build's paths, its user or its umask.
include(packaging_date)
set(CPACK_CALCULADORA_SOURCE_DATE_EPOCH ${calculadora_source_date_epoch})
set(CPACK_CALCULADORA_CMAKE "${CMAKE_COMMAND}")
if(WIN32)
    # The PE header holds the time of linking: the MinGW linker puts
    # SOURCE_DATE_EPOCH there when it is set.
    set_property(
        TARGET calculadora
        PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${calculadora_source_date_epoch}"
    )
endif()
# Folders that the packages hold get the same permissions under any umask
# (files get theirs from install()).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
)
# Read by cpack before each package (the date, the zone, what goes in),
# before it packs the files (the installer's lists in name order), and
# after it (the packages made the same, SHA256SUMS beside them).
set(calculadora_cpack_scripts "${PROJECT_SOURCE_DIR}/cmake/cpack")
set(CPACK_PROJECT_CONFIG_FILE "${calculadora_cpack_scripts}/project_config.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${calculadora_cpack_scripts}/nsis_lists.cmake")
set(CPACK_POST_BUILD_SCRIPTS
    "${calculadora_cpack_scripts}/archives.cmake"
    "${calculadora_cpack_scripts}/checksums.cmake"
)
# gpg signs SHA256SUMS when cpack runs with the release's key in the
# environment (checksums.cmake), and the apt repository (packaging_apt).
find_program(CALCULADORA_GPG gpg)
set(CPACK_CALCULADORA_GPG "${CALCULADORA_GPG}")

# archives.cmake runs fakeroot on a .zip, and python3 on a .deb. Without
# the one it needs, CI stops; elsewhere that package comes out as WITHOUT
# says.
include(prerequisite)
function(calculadora_missing_packing_tool program package without)
    calculadora_prerequisite_missing("${program} (Debian package ${program}), which ${package} needs" "${without}")
endfunction()
if(EMSCRIPTEN OR WIN32)
    find_program(CALCULADORA_FAKEROOT fakeroot)
    if(CALCULADORA_FAKEROOT)
        set(CPACK_CALCULADORA_FAKEROOT "${CALCULADORA_FAKEROOT}")
    else()
        calculadora_missing_packing_tool(fakeroot "the .zip" "it records the user who runs cpack")
    endif()
else()
    find_package(Python3 3.9 COMPONENTS Interpreter)
    if(Python3_Interpreter_FOUND)
        set(CPACK_CALCULADORA_PYTHON "${Python3_EXECUTABLE}")
    else()
        calculadora_missing_packing_tool(
            python3 "the .deb" "its ar members keep the permissions of cpack's umask"
        )
    endif()
endif()

if(EMSCRIPTEN)
    # The page's folder, as calculadora-VERSION-web.zip.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "calculadora-${PROJECT_VERSION}-web")
elseif(WIN32)
    include(packaging_windows)
else()
    include(packaging_debian)
    include(packaging_apt)
    include(metainfo)
    # A cross build for ARM says which of the two it makes
    # (cmake/toolchains/debian-cross.cmake). The .tar.gz is made only of a
    # static program, the one that needs no library installed.
    # (include(CPack) leaves CPACK_GENERATOR set to the source generators;
    # the tests read calculadora_platform_packages, what the platform's
    # release makes.)
    if(DEFINED calculadora_cross_packages)
        set(calculadora_platform_packages ${calculadora_cross_packages})
    else()
        set(calculadora_platform_packages DEB TGZ)
    endif()
    set(calculadora_linux_packages ${calculadora_platform_packages})
    if(NOT CALCULADORA_STATIC)
        list(REMOVE_ITEM calculadora_linux_packages TGZ)
    endif()
    set(CPACK_GENERATOR ${calculadora_linux_packages})
    set(CPACK_CALCULADORA_ARCHITECTURE ${calculadora_debian_architecture})
    # Each package takes the components that cmake/cpack/package_contents.cmake
    # lists for it, all in one file.
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    # The .tar.gz is the statically linked program, which runs on any
    # Linux of its processor, with the licence at the top of what it unpacks.
    install(FILES LICENSE DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
endif()
include(CPack)

include(packaging_source)
