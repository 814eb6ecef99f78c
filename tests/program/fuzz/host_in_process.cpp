#include "host.hpp"

#include <iostream>

// The pause of the fuzz target, where the input has ended by the time it
// comes: what the program writes on a pipe whose end has come, the prompt
// and a line break.
void host_pause()
{
    std::cout << host_pause_prompt << std::endl;
}
