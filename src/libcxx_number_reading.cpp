// Reading a float with LLVM's libc++, as the program reads real numbers
// everywhere: an optional sign, decimal digits with an optional point and
// fraction, an optional exponent, taken by the stream's formatted extraction
// in the classic locale, with the results that libstdc++ gives. The build
// compiles this file only where the standard library is libc++.
//
// libc++'s own reading of a float departs from that:
// - it takes a hexadecimal float ("0x1p3") for a number, and libc++ 14
//   "inf" and "nan" as well;
// - it swallows the letters that can appear in those, so "2.5x" and "1e5x"
//   fail and lose the "x", where libstdc++ reads 2.5 and 100000 and leaves
//   the "x" for the next read;
// - beyond the largest float it stores an infinity and the read succeeds,
//   where libstdc++ stores the largest float and fails the read;
// - below the smallest normal float (a subnormal value, or one that rounds
//   to zero) it fails the read, where libstdc++ keeps the value and the read
//   succeeds.
// So the stream locale of std::cin gets a num_get whose reading of a float
// keeps to the grammar; whole numbers it reads as before. The characters it
// takes are converted by the C library's strtof, in the "C" locale since
// nothing in the program calls setlocale.

#include <cstdlib>
#include <ios>
#include <iostream>
#include <limits>
#include <locale>
#include <string>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_sign(char c)
{
    return c == '+' || c == '-';
}

class float_reading : public std::num_get<char> {
  protected:
    iter_type do_get(iter_type next, iter_type end, std::ios_base& /*stream*/,
                     std::ios_base::iostate& state, float& value) const override
    {
        std::string text;
        // Moves the character in front of the stream onto the text.
        const auto take = [&text, &next] {
            text += *next;
            ++next;
        };
        if (next != end && is_sign(*next)) {
            take();
        }
        bool point = false;
        bool exponent = false;
        while (next != end) {
            const char c = *next;
            if (c == '.' && !point && !exponent) {
                point = true;
            } else if ((c == 'e' || c == 'E') && !exponent) {
                // Its sign is taken with it; what follows must be a digit.
                exponent = true;
                take();
                if (next != end && is_sign(*next)) {
                    take();
                }
                continue;
            } else if (!is_digit(c)) {
                break;
            }
            take();
        }

        char* parsed = nullptr;
        const float number = std::strtof(text.c_str(), &parsed);
        constexpr float largest = std::numeric_limits<float>::max();
        state = std::ios_base::goodbit;
        if (text.empty() || parsed != text.c_str() + text.size()) {
            value = 0;
            state = std::ios_base::failbit;
        } else if (number > largest || number < -largest) {
            value = number > 0 ? largest : -largest;
            state = std::ios_base::failbit;
        } else {
            value = number;
        }
        if (next == end) {
            state |= std::ios_base::eofbit;
        }
        return next;
    }
};

// Runs before main, once the standard streams are ready; the locale owns
// the facet. Out of memory this early, std::terminate ends the program
// before its dialogue begins, which is all it could do.
bool read_floats_by_the_grammar() noexcept
{
    // NOLINTNEXTLINE(bugprone-unhandled-exception-at-new): as said above
    std::cin.imbue(std::locale(std::locale::classic(), new float_reading));
    return true;
}

[[maybe_unused]] const bool floats_read_by_the_grammar = read_floats_by_the_grammar();

} // namespace
