# Makes REPOSITORY a signed apt repository holding the newest version of
# each package for each architecture, from the .deb files already in its
# pool and those in the folders PACKAGES lists:
#
#   pool/main/c/calculadora/*.deb        the packages
#   dists/stable/main/binary-ARCH/       Packages and Packages.gz, per
#                                        architecture of the packages
#   dists/stable/Release                 the indexes' hashes, dated
#                                        SOURCE_DATE_EPOCH
#   dists/stable/InRelease, Release.gpg  Release signed, inline and apart
#   calculadora.gpg                      the public keys, for /etc/apt/keyrings/
#   calculadora.sources                  the user's apt source (deb822)
#
# apt-ftparchive writes the indexes and gpg signs them with the release's
# keys, which the environment variable CALCULADORA_SIGNING_KEY names
# (release_key.cmake).
# Everything but the two signatures comes out the same from the same
# packages and the same date; a signature records when it was made.
#
#   cmake -DREPOSITORY=... -DPACKAGES=FOLDER;... -DURL=... -DSOURCES_TEMPLATE=...
#         -DSOURCE_DATE_EPOCH=... -DAPT_FTPARCHIVE=... -DGPG=... -DDPKG=...
#         -DGZIP=... -P apt_repository.cmake
cmake_minimum_required(VERSION 3.25)

set(suite stable)
set(pool "pool/main/c/calculadora")

include("${CMAKE_CURRENT_LIST_DIR}/release_key.cmake")
calculadora_release_keys(keys)
if(NOT keys)
    message(FATAL_ERROR
        "No signing key: set the environment variable CALCULADORA_SIGNING_KEY to the "
        "fingerprint of the release's signing key, "
        "whose secret key is in the keyring of GNUPGHOME (or ~/.gnupg), and run again; "
        "docs/releasing.md says how."
    )
endif()
foreach(tool IN ITEMS APT_FTPARCHIVE:apt-utils GPG:gnupg DPKG:dpkg GZIP:gzip)
    string(REPLACE ":" ";" tool "${tool}")
    list(GET tool 0 variable)
    list(GET tool 1 package)
    if(NOT EXISTS "${${variable}}")
        message(FATAL_ERROR "The apt repository needs ${package}, which is not installed here")
    endif()
endforeach()

calculadora_release_signers(signers "${GPG}" ${keys_VARIABLE} ${keys})

# A field of a package's control file.
function(deb_field result deb field)
    execute_process(
        COMMAND "${DPKG}" --field "${deb}" "${field}"
        OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY
    )
    set(${result} "${value}" PARENT_SCOPE)
endfunction()

# Whether version A is newer than version B, by dpkg's ordering.
function(deb_newer result a b)
    execute_process(COMMAND "${DPKG}" --compare-versions "${a}" gt "${b}" RESULT_VARIABLE status)
    if(status EQUAL 0)
        set(${result} TRUE PARENT_SCOPE)
    else()
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Into the pool: a version once published is never replaced by other bytes.
set(given)
foreach(folder IN LISTS PACKAGES)
    file(GLOB debs "${folder}/*.deb")
    list(APPEND given ${debs})
endforeach()
if(NOT given)
    message(FATAL_ERROR "No .deb in ${PACKAGES} (CALCULADORA_APT_PACKAGES): make the packages first")
endif()
file(MAKE_DIRECTORY "${REPOSITORY}/${pool}")
foreach(deb IN LISTS given)
    cmake_path(GET deb FILENAME name)
    set(published "${REPOSITORY}/${pool}/${name}")
    if(EXISTS "${published}")
        file(SHA256 "${deb}" new_hash)
        file(SHA256 "${published}" old_hash)
        if(NOT new_hash STREQUAL old_hash)
            message(FATAL_ERROR
                "${published} is already published with other contents than ${deb}: "
                "a new package needs a new version"
            )
        endif()
    else()
        file(COPY_FILE "${deb}" "${published}")
    endif()
endforeach()

# Each package and architecture keeps its newest version only: apt takes
# the newest anyway, and older ones would be downloaded for nothing.
file(GLOB debs "${REPOSITORY}/${pool}/*.deb")
set(architectures)
foreach(deb IN LISTS debs)
    deb_field(package "${deb}" Package)
    deb_field(version "${deb}" Version)
    deb_field(architecture "${deb}" Architecture)
    set(slot "${package}_${architecture}")
    if(DEFINED newest_${slot})
        deb_newer(newer "${version}" "${version_${slot}}")
        if(newer)
            file(REMOVE "${newest_${slot}}")
        else()
            file(REMOVE "${deb}")
            continue()
        endif()
    endif()
    set(newest_${slot} "${deb}")
    set(version_${slot} "${version}")
    if(NOT architecture STREQUAL "all")
        list(APPEND architectures ${architecture})
    endif()
endforeach()
list(REMOVE_DUPLICATES architectures)
list(SORT architectures)
message(STATUS "Architectures: ${architectures}")

# The indexes, written afresh: one Packages file for each architecture, and
# its gzip -9n copy, whose header keeps no name and no time.
set(dists "${REPOSITORY}/dists/${suite}")
file(REMOVE_RECURSE "${dists}")
foreach(architecture IN LISTS architectures)
    set(index "${dists}/main/binary-${architecture}")
    file(MAKE_DIRECTORY "${index}")
    execute_process(
        COMMAND "${APT_FTPARCHIVE}" --arch "${architecture}" packages pool
        WORKING_DIRECTORY "${REPOSITORY}"
        OUTPUT_FILE "${index}/Packages"
        COMMAND_ERROR_IS_FATAL ANY
    )
    execute_process(
        COMMAND "${GZIP}" -9nkf "${index}/Packages"
        COMMAND_ERROR_IS_FATAL ANY
    )
endforeach()

# Release, dated by the source: string(TIMESTAMP) gives SOURCE_DATE_EPOCH's
# time when the environment sets it. It is written beside the folder it
# describes, then moved in.
set(ENV{SOURCE_DATE_EPOCH} "${SOURCE_DATE_EPOCH}")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
list(JOIN architectures " " architecture_field)
set(release_field APT::FTPArchive::Release)
execute_process(
    COMMAND
        "${APT_FTPARCHIVE}" -o "${release_field}::Origin=calculadora"
        -o "${release_field}::Label=calculadora" -o "${release_field}::Suite=${suite}"
        -o "${release_field}::Codename=${suite}" -o "${release_field}::Date=${date}"
        -o "${release_field}::Architectures=${architecture_field}"
        -o "${release_field}::Components=main"
        -o "${release_field}::Description=calculadora, a console calculator that speaks Spanish"
        release "dists/${suite}"
    WORKING_DIRECTORY "${REPOSITORY}"
    OUTPUT_FILE "${REPOSITORY}/dists/Release.${suite}"
    COMMAND_ERROR_IS_FATAL ANY
)
file(RENAME "${REPOSITORY}/dists/Release.${suite}" "${dists}/Release")

# The signatures, with SHA-512, which every apt accepts: one by each key.
set(sign "${GPG}" --batch --yes --digest-algo SHA512 ${signers})
execute_process(
    COMMAND ${sign} --clearsign --output "${dists}/InRelease" "${dists}/Release"
    COMMAND_ERROR_IS_FATAL ANY
)
execute_process(
    COMMAND ${sign} --armor --detach-sign --output "${dists}/Release.gpg" "${dists}/Release"
    COMMAND_ERROR_IS_FATAL ANY
)

# What a user puts in place: the public key, as a keyring file of its
# own, and the source naming it.
execute_process(
    COMMAND "${GPG}" --batch --yes --export-options export-minimal --output
            "${REPOSITORY}/calculadora.gpg" --export ${keys}
    COMMAND_ERROR_IS_FATAL ANY
)
set(url "${URL}")
configure_file("${SOURCES_TEMPLATE}" "${REPOSITORY}/calculadora.sources" @ONLY)
message(STATUS "The apt repository, signed by ${keys}: ${REPOSITORY}")
