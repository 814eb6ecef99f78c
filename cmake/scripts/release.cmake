# The whole release in one folder: every workflow that makes packages run
# in turn, then their packages, the apt repository (as apt/) and the
# release's public key, calculadora.gpg, copied into FOLDER, with one
# SHA256SUMS that lists every file there and its signature SHA256SUMS.asc.
#
#   cmake -P cmake/scripts/release.cmake
#
# Run from a clean clone of the release's commit, with the release's key
# (CALCULADORA_SIGNING_KEY, release_key.cmake) and the Windows certificate
# in the environment (docs/releasing.md). The key must be the one whose
# fingerprint KEYS, in the repository, gives: the downloader compares the
# two. Options (-DNAME=VALUE before -P):
#
#   FOLDER         where the release goes (build/publish), emptied first
#   BUILD          the workflows' build folders (build)
#   KEYS           the file that names the release key (KEYS)
#   ASSEMBLE_ONLY  ON: run no workflow, take what BUILD already holds
#   WORKFLOWS      the workflows taken (all of release_workflows.cmake)
cmake_minimum_required(VERSION 3.25)

cmake_path(SET source NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../..")
include("${CMAKE_CURRENT_LIST_DIR}/release_key.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/release_workflows.cmake")
foreach(option IN ITEMS FOLDER:build/publish BUILD:build KEYS:KEYS)
    string(REPLACE ":" ";" option "${option}")
    list(GET option 0 name)
    list(GET option 1 default)
    if(NOT DEFINED ${name})
        set(${name} "${source}/${default}")
    endif()
    cmake_path(ABSOLUTE_PATH ${name} NORMALIZE)
endforeach()
if(NOT DEFINED WORKFLOWS)
    set(WORKFLOWS ${calculadora_release_workflows})
endif()
find_program(GPG gpg)

# The signing key first, before any workflow runs: the release's, a
# fingerprint that KEYS gives.
calculadora_release_keys(keys)
if(NOT keys)
    message(FATAL_ERROR
        "No signing key: set CALCULADORA_SIGNING_KEY to the release key's fingerprint "
        "(docs/releasing.md)"
    )
endif()
# Its fingerprints are the lines that hold one and nothing else.
file(STRINGS "${KEYS}" lines)
set(published)
foreach(line IN LISTS lines)
    calculadora_is_fingerprint(full "${line}")
    if(full)
        string(TOUPPER "${line}" line)
        list(APPEND published "${line}")
    endif()
endforeach()
foreach(key IN LISTS keys)
    if(NOT key IN_LIST published)
        if(published)
            set(named "the release keys ${published}")
        else()
            set(named "no release key yet")
        endif()
        message(FATAL_ERROR
            "${keys_VARIABLE} names the key ${key}, which is not the release's: ${KEYS} "
            "names ${named}. A new release key is a commit that adds its fingerprint there."
        )
    endif()
endforeach()
calculadora_release_signers(signers "${GPG}" ${keys_VARIABLE} ${keys})

if(NOT ASSEMBLE_ONLY)
    foreach(workflow IN LISTS WORKFLOWS)
        message(STATUS "The ${workflow} workflow")
        execute_process(
            COMMAND "${CMAKE_COMMAND}" --workflow --preset ${workflow}
            WORKING_DIRECTORY "${source}"
            COMMAND_ERROR_IS_FATAL ANY
        )
    endforeach()
endif()

# Each folder's packages, those its SHA256SUMS lists, held against it: what
# the release lists is what the workflow made and signed.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
foreach(workflow IN LISTS WORKFLOWS)
    if(workflow STREQUAL "apt")
        # Where the apt workflow keeps the repository, as configured.
        file(STRINGS "${BUILD}/apt/CMakeCache.txt" repository
             REGEX "^CALCULADORA_APT_REPOSITORY:[A-Z]+=")
        string(REGEX REPLACE "^[^=]*=" "" repository "${repository}")
        if(NOT EXISTS "${repository}/dists")
            message(FATAL_ERROR "No apt repository in \"${repository}\": has the apt workflow run?")
        endif()
        file(COPY "${repository}/" DESTINATION "${FOLDER}/apt")
        continue()
    endif()
    set(packages "${BUILD}/${workflow}/packages")
    if(NOT EXISTS "${packages}/SHA256SUMS")
        message(FATAL_ERROR "${packages} holds no SHA256SUMS: has the ${workflow} workflow run?")
    endif()
    file(STRINGS "${packages}/SHA256SUMS" lines)
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
            message(FATAL_ERROR "${packages}/SHA256SUMS: not a checksum line: ${line}")
        endif()
        set(hash "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        file(SHA256 "${packages}/${name}" actual)
        if(NOT actual STREQUAL hash)
            message(FATAL_ERROR "${packages}/${name} is not what its SHA256SUMS lists")
        endif()
        if(EXISTS "${FOLDER}/${name}")
            message(FATAL_ERROR "Two workflows made ${name}")
        endif()
        file(COPY "${packages}/${name}" DESTINATION "${FOLDER}")
    endforeach()
endforeach()

# The key that checks SHA256SUMS.asc, beside it.
execute_process(
    COMMAND "${GPG}" --batch --yes --export-options export-minimal --output
            "${FOLDER}/calculadora.gpg" --export ${keys}
    COMMAND_ERROR_IS_FATAL ANY
)

# Every file, by its path in the folder, in byte order.
file(GLOB_RECURSE files RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT files)
set(text "")
foreach(name IN LISTS files)
    file(SHA256 "${FOLDER}/${name}" hash)
    string(APPEND text "${hash}  ${name}\n")
endforeach()
file(WRITE "${FOLDER}/SHA256SUMS" "${text}")
calculadora_sign_checksums("${FOLDER}/SHA256SUMS" "${GPG}")
list(LENGTH files count)
message(STATUS "The release, ${count} files, SHA256SUMS and SHA256SUMS.asc: ${FOLDER}")
