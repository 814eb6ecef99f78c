# calculadora_compress(SOURCE RESULT): compresses SOURCE at build time, as
# Debian wants its manual pages and changelogs: gzip -9n, which keeps no
# file name or time stamp in the header, so that the same text always gives
# the same bytes. RESULT names the variable that receives the .gz file's
# path, below the build tree's compressed/.
find_program(CALCULADORA_GZIP gzip REQUIRED)

function(calculadora_compress source result)
    cmake_path(GET source FILENAME name)
    set(copy "${PROJECT_BINARY_DIR}/compressed/${name}")
    # gzip replaces the file it compresses: it is given a copy.
    add_custom_command(
        OUTPUT "${copy}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${copy}"
        COMMAND "${CALCULADORA_GZIP}" -9nf "${copy}"
        DEPENDS "${source}"
        VERBATIM
    )
    add_custom_target(compress_${name} ALL DEPENDS "${copy}.gz")
    set(${result} "${copy}.gz" PARENT_SCOPE)
endfunction()
