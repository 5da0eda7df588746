// The password prompt of POSIX systems: echo turned off on the terminal while it is typed.
#include "password.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace zorva {
namespace {

// Restores the terminal's settings however the reading ends.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved) != 0)
            return;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active)
            (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved{};
    bool active = false;
};

} // namespace

std::string askPasswordOnTerminal(const std::string& prompt, const std::string& hint) {
    if (isatty(STDIN_FILENO) == 0)
        throw Failure("No terminal to ask the password on: " + hint);
    std::cerr << prompt << std::flush;
    std::string typed;
    {
        const EchoOff echoOff;
        std::getline(std::cin, typed);
    }
    std::cerr << '\n';
    return typed;
}

} // namespace zorva
