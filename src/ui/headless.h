#pragma once
// Inside ui: the lines of a headless run on standard output.

#include "ui.h"

#include <string>

namespace zorva {

// The whole text (any bytes) and a line feed on standard output, flushed at once.
void printMessage(const std::string& text);
// The progress line and a line feed on standard output.
void printProgress(const ProgressStep& step);

} // namespace zorva
