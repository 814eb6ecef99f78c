# The fuzz target, calculadora_fuzz (CALCULADORA_FUZZ_TARGET=ON): the
# dialogue of src/main.cpp run in-process on each input by AFL++'s driver
# (tests/program/fuzz/). tests/program/fuzz_dialogue.py configures a build
# of its own with AFL++'s compiler, libc++ and the sanitizers, and builds
# this target alone. main.cpp is compiled once more with its main renamed,
# since the driver has its own; the pause is
# tests/program/fuzz/host_in_process.cpp.
option(CALCULADORA_FUZZ_TARGET "Build calculadora_fuzz, the dialogue's fuzz target" OFF)
if(CALCULADORA_FUZZ_TARGET)
    if(NOT CALCULADORA_LIBCXX)
        message(FATAL_ERROR "CALCULADORA_FUZZ_TARGET fuzzes libc++'s reading: build with libc++")
    endif()
    add_library(calculadora_fuzz_dialogue OBJECT src/main.cpp)
    target_compile_definitions(calculadora_fuzz_dialogue PRIVATE main=calculadora_dialogue)
    add_executable(
        calculadora_fuzz
        $<TARGET_OBJECTS:calculadora_fuzz_dialogue> src/libcxx_number_reading.cpp
        tests/program/fuzz/dialogue_target.cpp tests/program/fuzz/host_in_process.cpp
    )
    target_include_directories(calculadora_fuzz PRIVATE src)
    target_link_options(calculadora_fuzz PRIVATE -fsanitize=fuzzer)
endif()
