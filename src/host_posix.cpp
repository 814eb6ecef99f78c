#include "host.hpp"

#include <cerrno>
#include <csignal>
#include <iostream>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

// There is no command processor with a "pause" to hand over to, and a
// "pause" found in PATH could be anything, so it is done here: the prompt
// the home platform writes, one key without echo, then a line break.

namespace {

// The exit status is 0 even when standard output is a pipe that was closed
// early: writing to it must fail the stream rather than kill the process.
// This runs before main.
[[maybe_unused]] const bool broken_pipe_fails_writes = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

constexpr int input = STDIN_FILENO;

// How long the later bytes of one key may lag behind its first.
constexpr int key_byte_gap_ms = 50;

// Longest escape sequence a key is taken to send.
constexpr int longest_escape_sequence = 16;

// Written before any handler below is installed, read by them afterwards.
termios saved_settings{};
termios pause_settings{};

void restore_terminal()
{
    tcsetattr(input, TCSANOW, &saved_settings);
}

void enter_pause_mode()
{
    tcsetattr(input, TCSANOW, &pause_settings);
}

void set_action(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// The signal ends the program as it would have without us, but only once
// the terminal has its settings back: it is blocked while this runs, so the
// default action takes it as soon as the handler returns.
extern "C" void end_after_restoring(int signal)
{
    restore_terminal();
    set_action(signal, SIG_DFL);
    static_cast<void>(raise(signal));
}

extern "C" void resume_pause(int /*signal*/)
{
    const int saved_errno = errno;
    enter_pause_mode();
    errno = saved_errno;
}

// Ctrl-Z: hand the terminal back as it was, stop, and on SIGCONT (which
// re-enters the pause mode) go on waiting.
extern "C" void suspend_after_restoring(int signal)
{
    const int saved_errno = errno;
    restore_terminal();
    set_action(signal, SIG_DFL);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
    static_cast<void>(raise(signal));
    // raise returns here once SIGCONT has resumed the process; cppcheck
    // takes it for a function that never returns.
    // cppcheck-suppress unreachableCode
    set_action(signal, suspend_after_restoring);
    errno = saved_errno;
}

// The signals whose default action ends the program (signal(7)), but for
// SIGPIPE, ignored above, and the real-time ones, a range taken below.
// SIGKILL and SIGSTOP cannot be caught.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The caller's action for each signal caught during the pause.
struct caught_signals {
    sigset_t set;
    struct sigaction saved[NSIG];
};

// A signal the caller ignores stays ignored.
void catch_unless_ignored(caught_signals& caught, int signal, void (*handler)(int))
{
    sigaddset(&caught.set, signal);
    struct sigaction& saved = caught.saved[signal];
    sigaction(signal, nullptr, &saved);
    if (saved.sa_handler != SIG_IGN) {
        set_action(signal, handler);
    }
}

// Waits up to timeout_ms (-1: without limit) for one byte of input.
bool next_byte(unsigned char& byte, int timeout_ms)
{
    pollfd request{input, POLLIN, 0};
    for (;;) {
        const int ready = poll(&request, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t count = read(input, &byte, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return count == 1;
    }
}

bool is_utf8_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

int utf8_continuations_after(unsigned char lead)
{
    if ((lead & 0xE0U) == 0xC0U) {
        return 1;
    }
    if ((lead & 0xF0U) == 0xE0U) {
        return 2;
    }
    if ((lead & 0xF8U) == 0xF0U) {
        return 3;
    }
    return 0;
}

void consume_rest_of_character(unsigned char lead)
{
    unsigned char byte = 0;
    for (int left = utf8_continuations_after(lead); left > 0; --left) {
        if (!next_byte(byte, key_byte_gap_ms) || !is_utf8_continuation(byte)) {
            return;
        }
    }
}

// A key sends one character, or an escape sequence: ESC [ parameters and a
// final byte, ESC O and one byte, or ESC and a character for Alt with a key.
void consume_rest_of_key(unsigned char first)
{
    constexpr unsigned char escape = 0x1B;
    if (first != escape) {
        consume_rest_of_character(first);
        return;
    }
    unsigned char byte = 0;
    if (!next_byte(byte, key_byte_gap_ms)) {
        return;
    }
    if (byte == '[') {
        for (int length = 0; length < longest_escape_sequence; ++length) {
            if (!next_byte(byte, key_byte_gap_ms) || (byte >= 0x40 && byte <= 0x7E)) {
                return;
            }
        }
    } else if (byte == 'O') {
        next_byte(byte, key_byte_gap_ms);
    } else {
        consume_rest_of_character(byte);
    }
}

void wait_for_key_on_terminal()
{
    pause_settings = saved_settings;
    pause_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    pause_settings.c_cc[VMIN] = 1;
    pause_settings.c_cc[VTIME] = 0;

    caught_signals caught{};
    sigemptyset(&caught.set);
    for (const int signal : ending_signals) {
        catch_unless_ignored(caught, signal, end_after_restoring);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        catch_unless_ignored(caught, signal, end_after_restoring);
    }
    catch_unless_ignored(caught, SIGTSTP, suspend_after_restoring);
    catch_unless_ignored(caught, SIGCONT, resume_pause);

    enter_pause_mode();
    unsigned char first = 0;
    if (next_byte(first, -1)) {
        consume_rest_of_key(first);
    }

    // A signal that comes now waits until the terminal and the caller's
    // handlers are back.
    sigset_t before;
    sigprocmask(SIG_BLOCK, &caught.set, &before);
    restore_terminal();
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&caught.set, signal) == 1) {
            sigaction(signal, &caught.saved[signal], nullptr);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

} // namespace

void host_pause()
{
    std::cout << host_pause_prompt << std::flush;
    if (isatty(input) != 0 && tcgetattr(input, &saved_settings) == 0) {
        wait_for_key_on_terminal();
    } else {
        // A pipe or a file: one byte, or its end, which comes at once.
        unsigned char byte = 0;
        while (read(input, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    std::cout << std::endl;
}
