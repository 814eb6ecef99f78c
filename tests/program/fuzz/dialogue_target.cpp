// The fuzz target: the dialogue of src/main.cpp, run in this process on
// each input, its standard streams on string streams. The build compiles
// main.cpp with its main renamed (cmake/modules/fuzz_target.cmake), and
// the pause is the one of host_in_process.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int calculadora_dialogue();

namespace {

// Where a run outside the fuzzer leaves what the dialogue wrote, for the
// test to hold against the program's own output: the file that
// FUZZ_TARGET_OUTPUT names, since the driver writes on standard output too.
// The fuzzer sets none, and the dialogue's output goes nowhere.
const char* const output_file = std::getenv("FUZZ_TARGET_OUTPUT");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream output;
    std::streambuf* const standard_input = std::cin.rdbuf(input.rdbuf());
    std::streambuf* const standard_output = std::cout.rdbuf(output.rdbuf());
    // rdbuf() clears the state a run left; the locale, which holds the
    // reading of floats, stays the stream's.
    calculadora_dialogue();
    std::cin.rdbuf(standard_input);
    std::cout.rdbuf(standard_output);
    if (output_file != nullptr) {
        std::ofstream(output_file, std::ios::binary) << output.str();
    }
    return 0;
}
