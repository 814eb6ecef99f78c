# calculadora_prerequisite_missing(WHAT CONSEQUENCE): WHAT (a tool, a
# compiler, a library, with the Debian package that has it) is not on this
# machine, and the build goes on without it as CONSEQUENCE says, with a
# warning. When the environment variable CI is "true", where every suite
# and package must be made and tested, it is an error instead (as a
# skipped test is: tests/lib/prerequisite.py).
function(calculadora_prerequisite_missing what consequence)
    if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "${what} not found (without it: ${consequence}), and CI=true makes and tests everything")
    endif()
    message(WARNING "${what} not found: ${consequence}")
endfunction()
