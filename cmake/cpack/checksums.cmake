# SHA256SUMS beside the packages: one line "HASH  NAME" for each package in
# the folder, in the form that `sha256sum -c SHA256SUMS` reads there.
#
# cpack runs this file after each generator (CPACK_POST_BUILD_SCRIPTS),
# with the packages it has just made in CPACK_PACKAGE_FILES; the source
# package's script includes it and calls calculadora_record_checksums.
#
# Given the release's key (CALCULADORA_SIGNING_KEY, release_key.cmake), gpg
# signs SHA256SUMS: SHA256SUMS.asc beside it, a detached signature in
# ASCII armour, which tells who made the packages that SHA256SUMS lists.
# Without a key there is none, and an older one, which no longer matches,
# is removed.
include("${CMAKE_CURRENT_LIST_DIR}/../scripts/release_key.cmake")

# calculadora_record_checksums(FOLDER GPG PACKAGE...): puts each PACKAGE's hash
# into FOLDER/SHA256SUMS under its file name, in place of an older line for
# that name, and drops the lines of packages no longer in FOLDER. The lines
# are sorted by name, so the file does not depend on which package was made
# first. Then GPG signs it, given a key.
function(calculadora_record_checksums folder gpg)
    set(sums "${folder}/SHA256SUMS")
    set(lines)
    if(EXISTS "${sums}")
        file(STRINGS "${sums}" lines)
    endif()
    set(names)
    foreach(package IN LISTS ARGN)
        cmake_path(GET package FILENAME name)
        list(APPEND names "${name}")
    endforeach()
    set(kept)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-f]+  (.+)$")
            set(name "${CMAKE_MATCH_1}")
            if(EXISTS "${folder}/${name}" AND NOT name IN_LIST names)
                list(APPEND kept "${name}|${line}")
            endif()
        endif()
    endforeach()
    foreach(package IN LISTS ARGN)
        cmake_path(GET package FILENAME name)
        file(SHA256 "${package}" hash)
        list(APPEND kept "${name}|${hash}  ${name}")
    endforeach()
    list(SORT kept)
    set(text "")
    foreach(entry IN LISTS kept)
        string(REGEX REPLACE "^[^|]*\\|" "" line "${entry}")
        string(APPEND text "${line}\n")
    endforeach()
    file(WRITE "${sums}" "${text}")
    calculadora_sign_checksums("${sums}" "${gpg}")
endfunction()

if(DEFINED CPACK_PACKAGE_FILES AND NOT CPACK_PACKAGE_FILES STREQUAL "")
    calculadora_record_checksums(
        "${CPACK_PACKAGE_DIRECTORY}" "${CPACK_CALCULADORA_GPG}" ${CPACK_PACKAGE_FILES}
    )
endif()
