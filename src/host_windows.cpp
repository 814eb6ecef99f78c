#include "host.hpp"

#include <cstdlib>

void host_pause()
{
    // The console's own command processor writes its prompt and waits for
    // a key; whatever it returns changes nothing. Running a command through
    // the command processor is the point here, not a risk to warn about.
    static_cast<void>(std::system("pause")); // NOLINT(cert-env33-c)
}
