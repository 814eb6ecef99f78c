#pragma once

// What the program asks of its host. One source file per platform
// implements it, chosen by the build.

// Hands "pause" to the host after the last line of the dialogue: holds the
// terminal until the user presses a key. Nothing comes back to the caller.
void host_pause();

// What the pause writes where the program writes it itself: the words the
// home platform's command processor writes for "pause" on a Spanish
// Windows.
inline constexpr const char* host_pause_prompt = "Presione una tecla para continuar . . . ";
