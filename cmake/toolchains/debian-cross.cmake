# What the Linux cross builds share (for ARM: aarch64-linux-gnu.cmake,
# arm-linux-gnueabihf.cmake and arm-linux-gnueabi.cmake): a toolchain file
# for another processor that Debian has a cross compiler and qemu for sets
# these, then includes this file:
#
#   calculadora_cross_triplet   the GNU triplet: Debian's cross compiler is
#                               package g++-TRIPLET
#   calculadora_cross_processor CMAKE_SYSTEM_PROCESSOR
#   calculadora_cross_qemu      qemu's name for the processor (qemu-NAME),
#                               then any options for qemu (for ARM, -cpu:
#                               the oldest Raspberry Pi the build is for)
#   calculadora_debian_architecture  dpkg's name for it, which names the
#                               packages and the suite
#   calculadora_cross_packages  the CPack generators: DEB, TGZ or both
#
# The tests run the program under qemu (qemu-user-static on Debian 12,
# qemu-user on Debian 13: qemu-NAME-static or qemu-NAME), started by name,
# so that they need no binfmt registration. A .deb needs the target's own
# C and C++ libraries (libc6:ARCH and libstdc++6:ARCH, after dpkg
# --add-architecture ARCH), from which dpkg-shlibdeps works out its
# Depends.
#
# Without the compiler, qemu or those libraries the configuration still
# succeeds, and the tests report the suite as skipped (CMakeLists.txt; with
# CI=true an error).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${calculadora_cross_processor})

set(CMAKE_FIND_ROOT_PATH /usr/${calculadora_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(qemu_options ${calculadora_cross_qemu})
list(POP_FRONT qemu_options qemu_name)
find_program(calculadora_cross_cxx NAMES ${calculadora_cross_triplet}-g++)
find_program(calculadora_qemu NAMES qemu-${qemu_name}-static qemu-${qemu_name})

set(missing)
if(calculadora_cross_cxx)
    set(CMAKE_CXX_COMPILER "${calculadora_cross_cxx}")
else()
    list(APPEND missing "${calculadora_cross_triplet}-g++ (package g++-${calculadora_cross_triplet})")
endif()
set(target_libraries /usr/lib/${calculadora_cross_triplet}/libc.so.6
                     /usr/lib/${calculadora_cross_triplet}/libstdc++.so.6
)
set(target_libraries_installed ON)
foreach(library IN LISTS target_libraries)
    if(NOT EXISTS "${library}")
        set(target_libraries_installed OFF)
        if("DEB" IN_LIST calculadora_cross_packages)
            set(architecture ${calculadora_debian_architecture})
            list(APPEND missing "${library} (packages libc6:${architecture} and libstdc++6:${architecture})")
        endif()
        break()
    endif()
endforeach()

if(calculadora_qemu)
    # -L: where the shared program finds its dynamic loader. Its libraries
    # are the target's own where they are installed, and the loader must be
    # theirs too: the cross compiler's, of another version of the C
    # library, fails in them (on ppc64el, "stack smashing detected").
    if(target_libraries_installed)
        set(library_root /)
    else()
        set(library_root /usr/${calculadora_cross_triplet})
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR "${calculadora_qemu}" -L ${library_root} ${qemu_options})
else()
    list(APPEND missing "qemu-${qemu_name} (package qemu-user-static or qemu-user)")
endif()

# Read by the top-level CMakeLists.txt, which then builds nothing.
set(calculadora_suite ${calculadora_debian_architecture})
if(missing)
    list(JOIN missing ", " calculadora_suite_missing)
endif()
