#pragma once
// Inside the delta library: a C stream moved to, or cut at, any offset of a file larger than
// 2 GiB, which the standard calls cannot reach where their offsets are 32 bits wide.

#include <cstdint>
#include <cstdio>

namespace zorva {

// False when the stream cannot be moved there.
bool seekFile(std::FILE* file, std::uint64_t offset);
// Flushes the stream and cuts its file to `size` bytes; false when it cannot.
bool cutFile(std::FILE* file, std::uint64_t size);

} // namespace zorva
