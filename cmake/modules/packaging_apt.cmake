# The apt repository: a folder that any static web host can serve, from
# which apt installs and updates the program (cmake --workflow --preset
# apt, docs/releasing.md). The target apt_repository puts every .deb
# found in the folders CALCULADORA_APT_PACKAGES lists into it, beside the
# newest versions already there, and has apt-ftparchive write its indexes,
# which gpg signs with the release's key, which CALCULADORA_SIGNING_KEY
# names in the environment when it runs (cmake/scripts/apt_repository.cmake).
set(CALCULADORA_APT_PACKAGES "" CACHE STRING "Folders whose .deb files go into the apt repository")
set(CALCULADORA_APT_REPOSITORY "${PROJECT_BINARY_DIR}/repository"
    CACHE PATH "The apt repository's folder, kept from one release to the next"
)
set(CALCULADORA_APT_URL "https://apt.example.org"
    CACHE STRING "Where users' apt finds the repository (calculadora.sources)"
)
find_program(CALCULADORA_APT_FTPARCHIVE apt-ftparchive)
find_program(CALCULADORA_DPKG dpkg)
# A list in one argument of the command.
list(JOIN CALCULADORA_APT_PACKAGES "$<SEMICOLON>" apt_package_folders)

add_custom_target(
    apt_repository
    COMMAND
        "${CMAKE_COMMAND}" "-DREPOSITORY=${CALCULADORA_APT_REPOSITORY}"
        "-DPACKAGES=${apt_package_folders}" "-DURL=${CALCULADORA_APT_URL}"
        "-DSOURCES_TEMPLATE=${PROJECT_SOURCE_DIR}/packaging/apt/calculadora.sources.in"
        "-DSOURCE_DATE_EPOCH=${calculadora_source_date_epoch}"
        "-DAPT_FTPARCHIVE=${CALCULADORA_APT_FTPARCHIVE}" "-DGPG=${CALCULADORA_GPG}"
        "-DDPKG=${CALCULADORA_DPKG}" "-DGZIP=${CALCULADORA_GZIP}" -P
        "${PROJECT_SOURCE_DIR}/cmake/scripts/apt_repository.cmake"
    COMMENT "The apt repository in ${CALCULADORA_APT_REPOSITORY}"
    VERBATIM
)
