#include "small_file_system.h"

namespace zorva::test {

// Windows gives a test no file system of its own; the tests that need one skip there.
SmallFileSystem::SmallFileSystem(std::uintmax_t) {}
SmallFileSystem::~SmallFileSystem() = default;
std::uintmax_t SmallFileSystem::freeBytes() const { return 0; }
std::uintmax_t SmallFileSystem::reserveBytes() const { return 0; }

} // namespace zorva::test
