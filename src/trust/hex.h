#pragma once
// Inside trust: bytes written as the digests and key ids are written.

#include <cstddef>
#include <string>

namespace zorva {

// Lower-case hexadecimal digits of the bytes.
std::string hexOf(const unsigned char* bytes, std::size_t size);

} // namespace zorva
