#pragma once
// Inside app: the system the updater runs on, as the run log names it for support.

#include <string>

namespace zorva {

// The system's name, release and machine, such as "Linux 6.1.0-18-amd64 x86_64" or
// "Windows 10 Pro build 19045"; what cannot be read is left out, never a failure.
std::string systemName();

} // namespace zorva
