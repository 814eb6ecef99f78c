// The web floor for bench/web: a page whose program only writes one line.
#include <iostream>

int main()
{
    std::cout << "Ingresa el numero 1: " << std::endl;
    return 0;
}
