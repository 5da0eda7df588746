#include "ui.h"

#include <iostream>

namespace zorva {

void printMessage(const std::string& text) {
    // Written by length so that any byte, a NUL or a line break included, passes unchanged.
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Each line is handed on at once: a launcher reading the output follows the run as it
    // goes, and a run that is killed has still told everything up to that point.
    std::cout.put('\n').flush();
}

std::string progressLine(const ProgressStep& step) {
    // Numbers as plain decimal text, whatever fill, width or locale the stream carries.
    return "[" + std::to_string(step.done) + "/" + std::to_string(step.total) + "] " + step.text;
}

void printProgress(const ProgressStep& step) { printMessage(progressLine(step)); }

} // namespace zorva
