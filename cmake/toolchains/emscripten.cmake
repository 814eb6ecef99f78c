# The web build's toolchain: Debian's emscripten (package emscripten), whose
# own toolchain file this reads.
#
# Without emscripten the configuration still succeeds, and the tests report
# the web suite as skipped. When the environment variable CI is "true", a
# missing emscripten is an error.
set(calculadora_emscripten_toolchain /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
if(EXISTS "${calculadora_emscripten_toolchain}")
    include("${calculadora_emscripten_toolchain}")
elseif("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "emscripten not found, and CI runs the web suite")
else()
    # Read by the top-level CMakeLists.txt, which then builds nothing.
    set(calculadora_web_suite_skipped "emscripten not found (Debian package emscripten)")
endif()
