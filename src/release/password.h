#pragma once
// The secret key's password, asked once on the operator's terminal with echo off.

#include "common.h"

#include <string>

namespace zorva {

// Shows `prompt` on the terminal and reads one line, not echoed, without its line end; the
// caller wipes it once used.
// Throws "No terminal to ask the password on: <hint>" when standard input is not one.
std::string askPasswordOnTerminal(const std::string& prompt, const std::string& hint);

} // namespace zorva
