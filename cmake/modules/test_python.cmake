# calculadora_find_test_python(VARIABLE MODULE...): the first python3, in
# PATH and then in /usr/bin, that can import every MODULE (Debian's
# python3-* packages), found once into the cache VARIABLE. The python3
# first in PATH may be another installation without them. Where none can,
# VARIABLE is left unset, and tests run on it report themselves skipped
# (failed under CI: tests/lib/prerequisite.py).
function(calculadora_python_imports result candidate)
    string(JOIN ", " modules ${calculadora_wanted_modules})
    execute_process(
        COMMAND "${candidate}" -c "import ${modules}"
        RESULT_VARIABLE status
        OUTPUT_QUIET ERROR_QUIET
    )
    if(NOT status EQUAL 0)
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(calculadora_find_test_python variable)
    set(calculadora_wanted_modules ${ARGN})
    find_program(
        ${variable}
        NAMES python3
        PATHS /usr/bin
        VALIDATOR calculadora_python_imports
    )
endfunction()
