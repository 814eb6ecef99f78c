# Run by cpack after each generator (CPACK_POST_BUILD_SCRIPTS), before the
# checksums. CPack's archive generators in CMake before 4.3 put the files
# of a .tar.gz or a .zip in the order the file system lists them, and give
# them the user and group of whoever runs cpack. Both archives are packed
# again from what they unpack to: the same files, permissions and date
# (SOURCE_DATE_EPOCH, which project_config.cmake has set), in name order,
# owned by root, as in the .deb.
# - a .tar.gz by GNU tar, and gzip -9n;
# - a .zip by cmake -E tar (the same libarchive as CPack's) under fakeroot,
#   where the files it reads belong to root.
# strip-nondeterminism would change the bytes: it has no tar normaliser (its
# gzip one rewrites only the gzip header), and where libarchive writes each
# member's size in its local header, the .zip it writes has 0; so would
# Python's zipfile, and its gzip compresses otherwise than GNU gzip.
# The .deb's ar members get mode 100644 from deb_members.py.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.tar\\.gz$")
        set(files "${package}.files")
        file(REMOVE_RECURSE "${files}")
        file(MAKE_DIRECTORY "${files}")
        execute_process(
            COMMAND tar -x -z -p -f "${package}" -C "${files}" COMMAND_ERROR_IS_FATAL ANY
        )
        file(GLOB tops RELATIVE "${files}" "${files}/*")
        list(SORT tops)
        # The top folder, which CPack does not list, is made by tar with
        # the permissions of the umask.
        foreach(top IN LISTS tops)
            if(IS_DIRECTORY "${files}/${top}")
                file(CHMOD "${files}/${top}" PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
            endif()
        endforeach()
        execute_process(
            COMMAND
                tar -c --format=gnu --sort=name "--mtime=@$ENV{SOURCE_DATE_EPOCH}"
                --owner=root:0 --group=root:0 -C "${files}" ${tops}
            COMMAND gzip -9n
            OUTPUT_FILE "${package}.part"
            COMMAND_ERROR_IS_FATAL ANY
        )
        file(RENAME "${package}.part" "${package}")
        file(REMOVE_RECURSE "${files}")
    elseif(package MATCHES "\\.zip$")
        set(files "${package}.files")
        file(REMOVE_RECURSE "${files}")
        file(MAKE_DIRECTORY "${files}")
        execute_process(
            COMMAND "${CPACK_CALCULADORA_CMAKE}" -E tar xf "${package}"
            WORKING_DIRECTORY "${files}"
            COMMAND_ERROR_IS_FATAL ANY
        )
        file(GLOB_RECURSE members RELATIVE "${files}" "${files}/*")
        list(SORT members)
        execute_process(
            COMMAND ${CPACK_CALCULADORA_FAKEROOT} "${CPACK_CALCULADORA_CMAKE}" -E tar cf "${package}.part"
                    --format=zip -- ${members}
            WORKING_DIRECTORY "${files}"
            COMMAND_ERROR_IS_FATAL ANY
        )
        file(RENAME "${package}.part" "${package}")
        file(REMOVE_RECURSE "${files}")
    elseif(package MATCHES "\\.deb$" AND CPACK_CALCULADORA_PYTHON)
        execute_process(
            COMMAND "${CPACK_CALCULADORA_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/deb_members.py" "${package}"
            COMMAND_ERROR_IS_FATAL ANY
        )
    endif()
endforeach()
