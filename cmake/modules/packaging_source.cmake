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
