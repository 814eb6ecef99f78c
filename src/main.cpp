#include "host.hpp"

#include <cfloat>
#include <cstdint>
#include <iostream>
#include <limits>

// The quotient and the product are binary32 values, rounded once to float.
// A wider type, or a float kept in an x87 register, would print 1e+39 for
// 1e38 * 10 where binary32 overflows to inf.
static_assert(std::numeric_limits<float>::is_iec559, "float must be IEEE 754 binary32");
#if FLT_EVAL_METHOD != 0
#error "float expressions must be evaluated in float: build for SSE2, not the x87 unit"
#endif
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "relaxed floating point would lose inf and nan: do not build with -ffast-math"
#endif

namespace {

template <typename Number> void read_operands(Number& first, Number& second)
{
    std::cout << "Ingresa el numero 1: " << std::endl;
    std::cin >> first;
    std::cout << "Ingresa el numero 2: " << std::endl;
    std::cin >> second;
}

void write_separator()
{
    std::cout << "-----------------------------------------------------" << std::endl;
    std::cout << std::endl;
}

// Whole numbers wrap modulo 2^32. Signed overflow is undefined, so the sum
// and the difference are taken in unsigned arithmetic and converted back.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrapping_sub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

} // namespace

int main()
{
    // A read that finds no number (end of input, or a stream that has
    // already failed) leaves its variable untouched, so each starts at 0.
    std::int32_t num1sr = 0;
    std::int32_t num2sr = 0;
    std::int32_t rrestasr = 0;
    float num1 = 0;
    float num2 = 0;
    float rdivi = 0;
    float rmult = 0;

    read_operands(num1sr, num2sr);
    rrestasr = wrapping_add(num1sr, num2sr);
    std::cout << "Resultado Suma: " << rrestasr << std::endl;
    write_separator();

    read_operands(num1sr, num2sr);
    rrestasr = wrapping_sub(num1sr, num2sr);
    std::cout << "Resultado Resta: " << rrestasr << std::endl;
    write_separator();

    read_operands(num1, num2);
    rdivi = num1 / num2;
    std::cout << "Resultado Divicion: " << rdivi << std::endl;
    write_separator();

    read_operands(num1, num2);
    rmult = num1 * num2;
    std::cout << "Resultado Multiplicacion: " << rmult << std::endl;
    std::cout << std::endl;

    host_pause();
    return 0;
}
