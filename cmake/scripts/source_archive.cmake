# cmake -DSOURCE=CLONE -DGIT=GIT -DFOLDER=NAME-VERSION -DPACKAGES=FOLDER
#       -DSOURCE_DATE_EPOCH=SECONDS [-DGPG=GPG] -P source_archive.cmake
#
# Writes PACKAGES/NAME-VERSION.tar.gz, the files of HEAD in CLONE below
# NAME-VERSION/, and its line in PACKAGES/SHA256SUMS, which GPG signs
# given the release's key (checksums.cmake). The same commit gives
# the same bytes: the files in name order, each with the date
# SOURCE_DATE_EPOCH (the environment's, when set when this runs), owner 0,
# and the permissions git keeps (644, or 755 for a program), and gzip
# records no name or time.

# A -P script starts with no policies set: without this, if(... IN_LIST ...)
# in checksums.cmake is an error once SHA256SUMS exists.
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS SOURCE FOLDER PACKAGES SOURCE_DATE_EPOCH)
    if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
        message(FATAL_ERROR "source_archive.cmake needs -D${variable}=...")
    endif()
endforeach()
if(NOT GIT)
    message(FATAL_ERROR "git not found: the source package is made from a clone, with git archive")
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
endif()

# HEAD of this very folder's clone, not of one that happens to hold it.
execute_process(
    COMMAND "${GIT}" -C "${SOURCE}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status
    ERROR_QUIET
)
file(REAL_PATH "${SOURCE}" source_real)
if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
endif()
if(NOT status EQUAL 0 OR NOT top STREQUAL source_real)
    message(FATAL_ERROR "${SOURCE} is not a git clone: the source package is made from one")
endif()
execute_process(
    COMMAND "${GIT}" -C "${SOURCE}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes
    COMMAND_ERROR_IS_FATAL ANY
)
if(NOT changes STREQUAL "")
    message(WARNING "The source package holds HEAD; these changes are not committed:\n${changes}")
endif()

set(package "${PACKAGES}/${FOLDER}.tar.gz")
set(scratch "${PACKAGES}/${FOLDER}.files")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")
execute_process(
    COMMAND "${GIT}" -C "${SOURCE}" archive --format=tar "--prefix=${FOLDER}/" HEAD
    COMMAND tar -x -C "${scratch}"
    COMMAND_ERROR_IS_FATAL ANY
)
# Extracted under any umask, the permissions are put back to git's.
execute_process(
    COMMAND
        tar -c --format=gnu --sort=name "--mtime=@${SOURCE_DATE_EPOCH}" --owner=0 --group=0
        --numeric-owner --mode=a+rX,go-w -C "${scratch}" "${FOLDER}"
    COMMAND gzip -9n
    OUTPUT_FILE "${package}.part"
    COMMAND_ERROR_IS_FATAL ANY
)
file(RENAME "${package}.part" "${package}")
file(REMOVE_RECURSE "${scratch}")

include("${CMAKE_CURRENT_LIST_DIR}/../cpack/checksums.cmake")
calculadora_record_checksums("${PACKAGES}" "${GPG}" "${package}")
message(STATUS "Source package: ${package}")
