// The stream floor for bench/run: a C++ program that only includes
// <iostream>, and so only sets up the standard streams, linked as the
// calculator is. No program that talks through std::cout starts faster.
#include <iostream>

int main()
{
}
