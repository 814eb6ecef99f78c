# Cross build for 32-bit Windows with Debian's MinGW-w64 compiler (package
# g++-mingw-w64-i686); the tests run calculadora.exe under Wine (packages
# wine and wine32:i386).
#
# Without the compiler or without Wine the configuration still succeeds,
# and the tests report the Windows suite as skipped (CMakeLists.txt and
# tests/windows/CMakeLists.txt; with CI=true an error). Without Wine the packages
# are still made.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(mingw_target i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program starts no thread: the win32 thread model leaves no winpthread
# to link.
find_program(calculadora_mingw_cxx NAMES ${mingw_target}-g++-win32 ${mingw_target}-g++)
find_program(calculadora_wine NAMES wine)

# Read by the top-level CMakeLists.txt, which then builds nothing.
set(calculadora_suite windows)
if(calculadora_mingw_cxx)
    set(CMAKE_CXX_COMPILER "${calculadora_mingw_cxx}")
else()
    set(calculadora_suite_missing "${mingw_target}-g++ (package g++-mingw-w64-i686)")
endif()

if(calculadora_wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${calculadora_wine}")
endif()
