# The web build's toolchain: Debian's emscripten (package emscripten), whose
# own toolchain file this reads.
#
# Without emscripten the configuration still succeeds, and the tests report
# the web suite as skipped (CMakeLists.txt; with CI=true an error).
set(calculadora_emscripten_toolchain /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# Read by the top-level CMakeLists.txt, which then builds nothing.
set(calculadora_suite web)
if(EXISTS "${calculadora_emscripten_toolchain}")
    include("${calculadora_emscripten_toolchain}")
else()
    set(calculadora_suite_missing "emscripten (Debian package emscripten)")
endif()
