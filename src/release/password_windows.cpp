// The password prompt of Windows: the console's echo turned off while it is typed.
#include "password.h"

#include <windows.h>

#include <iostream>

namespace zorva {
namespace {

// Restores the console's mode however the reading ends.
class EchoOff {
public:
    explicit EchoOff(HANDLE console) : input(console) {
        if (GetConsoleMode(input, &saved) == 0)
            return;
        active = SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    ~EchoOff() {
        if (active)
            (void)SetConsoleMode(input, saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE input;
    DWORD saved = 0;
    bool active = false;
};

} // namespace

std::string askPasswordOnTerminal(const std::string& prompt, const std::string& hint) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0)
        throw Failure("No terminal to ask the password on: " + hint);
    std::cerr << prompt << std::flush;
    std::string typed;
    {
        const EchoOff echoOff(input);
        std::getline(std::cin, typed);
    }
    std::cerr << '\n';
    if (!typed.empty() && typed.back() == '\r')
        typed.pop_back();
    return typed;
}

} // namespace zorva
