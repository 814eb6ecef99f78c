# Where the Windows build cannot be made here (see windows_suite_skipped.cmake)
# there is nothing to pack either. The package step of the windows workflow
# still succeeds, and says so: CPack's External generator, given no package
# script, only writes a description of the package, windows-packages-skipped.json.
set(CPACK_PACKAGE_NAME calculadora)
set(CPACK_PACKAGE_FILE_NAME windows-packages-skipped)
set(CPACK_GENERATOR External)
include(CPack)
