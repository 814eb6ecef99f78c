# The apt repository tested as a user meets it (cmake --workflow --preset
# apt-roots): made with a throwaway key from the .deb files in the package
# folders, installed from and updated from in fresh Debian 12 and 13 roots,
# installed from in an arm64 root under qemu where it holds an arm64 .deb,
# and refused by apt where it has been tampered with. It needs root.
option(CALCULADORA_APT_CHECKS "Test the apt repository in fresh Debian roots (needs root)" OFF)
if(CALCULADORA_APT_CHECKS)
    add_test(
        NAME apt_repository
        COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/apt_repository.py"
                ${CALCULADORA_APT_PACKAGES}
    )
    # The debootstraps (arm64's under qemu) and a build the first time,
    # all in parallel.
    set_tests_properties(apt_repository PROPERTIES TIMEOUT 1800 RESOURCE_LOCK git_index)
    # Every fetch from a package registry tried again where the network
    # fails it, and a refusal refused at once (tests/with-retries), against
    # a server on 127.0.0.1 that fails the first request.
    add_test(NAME registry_retries
             COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/registry_retries.py")
    set_tests_properties(registry_retries PROPERTIES TIMEOUT 900)
endif()
