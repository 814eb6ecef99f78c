# The source package, calculadora-VERSION.tar.gz beside the other packages:
# the sources as committed (HEAD of the clone this tree is configured
# from), below one folder calculadora-VERSION/, and nothing else: nothing
# untracked, nothing from a build tree. The target source_package makes it
# (cmake --workflow --preset source); it needs git, which nothing else in
# the build or the tests does.
find_program(CALCULADORA_GIT git)
add_custom_target(
    source_package
    COMMAND
        "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}" "-DGIT=${CALCULADORA_GIT}"
        "-DFOLDER=${PROJECT_NAME}-${PROJECT_VERSION}" "-DPACKAGES=${CPACK_PACKAGE_DIRECTORY}"
        "-DSOURCE_DATE_EPOCH=${calculadora_source_date_epoch}" "-DGPG=${CALCULADORA_GPG}" -P
        "${PROJECT_SOURCE_DIR}/cmake/scripts/source_archive.cmake"
    COMMENT "Making ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz from HEAD"
    VERBATIM
)

# The Debian source package, for distributions, into build/NAME/debian-source/
# (cmake --build --preset source --target debian_source_package): the source
# package as its .orig.tar.gz, and the packaging of packaging/debian/
# (cmake/scripts/debian_source.cmake). It needs dpkg-source.
if(NOT WIN32 AND NOT EMSCRIPTEN)
    add_custom_target(
        debian_source_package
        COMMAND
            "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}"
            "-DTARBALL=${CPACK_PACKAGE_DIRECTORY}/${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz"
            "-DDEBIAN=${calculadora_debian_folder}" "-DOUTPUT=${PROJECT_BINARY_DIR}/debian-source/packages"
            -P "${PROJECT_SOURCE_DIR}/cmake/scripts/debian_source.cmake"
        COMMENT "Making the Debian source package of ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz"
        VERBATIM
    )
    add_dependencies(debian_source_package source_package)
endif()
