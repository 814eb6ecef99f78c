# cmake -DSOURCE=TREE -DTARBALL=NAME-VERSION.tar.gz -DDEBIAN=FOLDER -DOUTPUT=FOLDER
#       -P debian_source.cmake
#
# The Debian source package in OUTPUT: TARBALL as NAME_VERSION.orig.tar.gz,
# and dpkg-source's .debian.tar.xz and .dsc of it, unpacked with a debian/
# folder of TREE's packaging/debian/ files less their templates, and the
# files made from those templates in DEBIAN (packaging_debian.cmake).
# dpkg-source dates what it packs by the changelog and sorts it by name,
# so the same commit gives the same bytes.
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS SOURCE TARBALL DEBIAN OUTPUT)
    if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
        message(FATAL_ERROR "debian_source.cmake needs -D${variable}=...")
    endif()
endforeach()
find_program(dpkg_source dpkg-source)
if(NOT dpkg_source)
    message(FATAL_ERROR "dpkg-source not found (Debian package dpkg-dev): it makes the Debian source package")
endif()

cmake_path(GET TARBALL FILENAME tarball_name)
if(NOT tarball_name MATCHES "^(.+)-([^-]+)\\.tar\\.gz$")
    message(FATAL_ERROR "${TARBALL}: not NAME-VERSION.tar.gz")
endif()
set(folder "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}")
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}")
file(COPY_FILE "${TARBALL}" "${OUTPUT}/${CMAKE_MATCH_1}_${CMAKE_MATCH_2}.orig.tar.gz")
execute_process(
    COMMAND tar -xzf "${TARBALL}" -C "${OUTPUT}"
    COMMAND_ERROR_IS_FATAL ANY
)
file(GLOB_RECURSE packaging RELATIVE "${SOURCE}/packaging/debian" "${SOURCE}/packaging/debian/*")
foreach(file IN LISTS packaging)
    if(NOT file MATCHES "\\.in$" AND NOT file STREQUAL "changelog")
        cmake_path(GET file PARENT_PATH parent)
        file(COPY "${SOURCE}/packaging/debian/${file}" DESTINATION "${OUTPUT}/${folder}/debian/${parent}")
    endif()
endforeach()
file(COPY "${DEBIAN}/" DESTINATION "${OUTPUT}/${folder}/debian")
execute_process(
    COMMAND "${dpkg_source}" --build "${folder}"
    WORKING_DIRECTORY "${OUTPUT}"
    COMMAND_ERROR_IS_FATAL ANY
)
file(REMOVE_RECURSE "${OUTPUT}/${folder}")
file(GLOB dsc "${OUTPUT}/*.dsc")
message(STATUS "Debian source package: ${dsc}")
