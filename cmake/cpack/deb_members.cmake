# Run by cpack after each generator (CPACK_POST_BUILD_SCRIPTS), before the
# checksums. A .deb is an ar archive whose three members CPack writes with
# the permissions the umask of the moment gives them (0664 under umask
# 002), and its ar headers record those: each header's mode becomes
# 100644, as dpkg-deb writes it, whatever the umask was.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    file(READ "${package}" magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
        message(FATAL_ERROR "${package} is not an ar archive")
    endif()
    file(SIZE "${package}" size)
    set(offset 8)
    while(offset LESS size)
        # name 16, date 12, owner 6, group 6, mode 8, size 10, "`\n" 2
        file(READ "${package}" header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 40 8 mode)
        string(SUBSTRING "${header}" 48 10 member_size)
        string(STRIP "${member_size}" member_size)
        if(NOT header MATCHES "`\n$" OR NOT member_size MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${package}: no ar header at byte ${offset}")
        endif()
        if(NOT mode STREQUAL "100644  ")
            math(EXPR mode_offset "${offset} + 40")
            execute_process(
                COMMAND printf "100644  "
                COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc status=none
                COMMAND_ERROR_IS_FATAL ANY
            )
        endif()
        # Members start at even offsets.
        math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
endforeach()
