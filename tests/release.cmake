# The release checks, which build the project again from its committed
# files in folders of their own (cmake --workflow --preset rebuild):
# - rebuild: each workflow below, run twice in different surroundings,
#   makes the same bytes, and SHA256SUMS lists what it made;
# - source_package: the source package holds the committed files, and
#   builds and passes the dev suite where there is no git.
option(CALCULADORA_RELEASE_CHECKS "Build every package twice and compare, and test the source package" OFF)
if(CALCULADORA_RELEASE_CHECKS)
    # One line for each workflow preset that makes packages.
    set(calculadora_package_workflows
        package
        arm64
        armhf
        armel
        apt
        windows
        web
        source
    )
    # The apt repository, after the workflows whose .debs it takes,
    # is compared but for its signatures, which record when they were made.
    add_test(
        NAME rebuild
        COMMAND
            Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/rebuild.py"
            ${calculadora_package_workflows} --also windows/calculadora.exe --also apt/repository
            --signature "apt/repository/dists/*/InRelease" --signature "apt/repository/dists/*/Release.gpg"
    )
    add_test(
        NAME source_package
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/source_package.py"
                "${PROJECT_NAME}-${PROJECT_VERSION}"
    )
    # Both take the tracked files' changes from the one index (git stash
    # create), which two gits at once cannot.
    set_tests_properties(
        rebuild source_package PROPERTIES TIMEOUT 1800 RESOURCE_LOCK git_index
    )
endif()

# SHA256SUMS signed with a throwaway key, as the package and windows
# workflows sign it when given the release's key, and checked as a user
# checks a download.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND (WIN32 OR NOT CMAKE_CROSSCOMPILING))
    if(WIN32)
        set(signed_checksums_generator ZIP)
    else()
        list(GET calculadora_linux_packages 0 signed_checksums_generator)
    endif()
    add_test(
        NAME signed_checksums
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/signed_checksums.py"
                "${CMAKE_CPACK_COMMAND}" "${PROJECT_BINARY_DIR}" ${signed_checksums_generator}
    )
    set_tests_properties(signed_checksums PROPERTIES TIMEOUT 600 RESOURCE_LOCK cpack)
endif()
