#include "host.hpp"

#include <iostream>

// In a web page there is no terminal and no command processor: the page
// (web/terminal.js) stands in for both. The pause writes the prompt the
// home platform writes, waits for one key, tap or click in the page, and
// then ends the line, as the pause on a POSIX terminal does.

// Provided by the page: returns once the user has pressed a key. The
// program sleeps meanwhile (Asyncify), so the page stays responsive.
extern "C" void calculadora_wait_for_key();

void host_pause()
{
    std::cout << host_pause_prompt << std::flush;
    calculadora_wait_for_key();
    std::cout << std::endl;
}
