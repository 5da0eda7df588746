#include "ui.h"

#include <iostream>

namespace zorva {

void printMessage(const std::string& text) {
    // Written by length so that any byte, a NUL or a line break included, passes unchanged.
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout << '\n';
}

void printProgress(const ProgressStep& step) {
    std::cout << '[' << step.done << '/' << step.total << "] ";
    printMessage(step.text);
}

} // namespace zorva
