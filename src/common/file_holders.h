#pragma once
// Inside common: the programs that hold a file, as the system names them, and the message
// that names them.

#include "common.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorva {

// A program that holds a file, as the system names it; a part it cannot tell is empty.
struct FileHolder {
    std::string application; // "Zorva Client"
    std::string executable;  // "game.exe"
    std::uint32_t process = 0;
};

// "<file> is in use by <application> (<executable>, process <id>). Close it, then try again.";
// several holders are listed ("A (...) and B (...)", "A (...), B (...) and C (...)") and
// closed as "them"; without any, "<file> is in use by another program. Close it, then try
// again."
std::string inUseMessage(const std::string& file, const std::vector<FileHolder>& holders);

// The platform's part, in in_use_<platform>.cpp: whether the file is held, and by whom (never
// this process: the caller closes its own handles on the file before it asks).
bool isHeldByAnotherProgram(const fs::path& file);
std::vector<FileHolder> holdersOf(const fs::path& file);

} // namespace zorva
