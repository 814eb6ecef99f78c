#include "host.hpp"

#include <cstdlib>

void host_pause()
{
    // The console's own command processor writes its prompt and waits for
    // a key; whatever it returns changes nothing.
    static_cast<void>(std::system("pause"));
}
