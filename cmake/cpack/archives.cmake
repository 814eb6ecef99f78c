# Run by cpack after each generator (CPACK_POST_BUILD_SCRIPTS), before the
# checksums. CPack's archive generators in CMake before 4.3 put the files
# of a .tar.gz or a .zip in the order the file system lists them, and give
# them the user and group of whoever runs cpack. Both archives are packed
# again from what they unpack to: the same files, permissions and date
# (SOURCE_DATE_EPOCH, which packaging_cpack.cmake has set), in name order,
# owned by root, as in the .deb.
# - a .tar.gz by GNU tar, and gzip -9n;
# - a .zip by cmake -E tar (the same libarchive as CPack's), which keeps
#   the user and group in the "ux" field (0x7875: version 1, then a 4-byte
#   user and a 4-byte group) of each local and central header, outside of
#   what its checksums cover: both become 0 in place.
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
            COMMAND "${CPACK_CALCULADORA_CMAKE}" -E tar cf "${package}.part" --format=zip -- ${members}
            WORKING_DIRECTORY "${files}"
            COMMAND_ERROR_IS_FATAL ANY
        )
        file(RENAME "${package}.part" "${package}")
        file(REMOVE_RECURSE "${files}")

        file(READ "${package}" hex HEX)
        set(field "75780b000104")
        set(position 0)
        while(TRUE)
            string(FIND "${hex}" "${field}" found)
            if(found LESS 0)
                break()
            endif()
            math(EXPR skip "${found} + 2")
            string(SUBSTRING "${hex}" ${skip} -1 hex)
            # Only at a byte's start: the two hex digits of one byte.
            math(EXPR odd "${found} % 2")
            if(odd)
                math(EXPR position "${position} + ${skip}")
                continue()
            endif()
            math(EXPR byte "(${position} + ${found}) / 2")
            math(EXPR user "${byte} + 6")
            math(EXPR group "${byte} + 11")
            foreach(offset IN ITEMS ${user} ${group})
                execute_process(
                    COMMAND dd if=/dev/zero "of=${package}" bs=1 count=4 seek=${offset} conv=notrunc
                            status=none
                    COMMAND_ERROR_IS_FATAL ANY
                )
            endforeach()
            math(EXPR position "${position} + ${skip}")
        endwhile()
    endif()
endforeach()
