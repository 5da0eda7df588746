#pragma once
// Shared by the delta tests: reproducible bytes, and a row's bytes written by hand in the
// pack's documented form, so that a test can make what the pack writer never would.

#include "delta.h"

#include <cstdint>
#include <string>

namespace zorva::test {

// `count` bytes that do not compress, the same for the same seed.
std::string randomBytes(std::size_t count, std::uint64_t seed);

// A segment header (a skippable frame stating the base range) before `frame`.
std::string segment(std::uint64_t baseOffset, std::uint64_t baseLength, const std::string& frame);

// A frame of `blocks` stored blocks, each of the bytes given, whose header states a window of
// 2^windowLog bytes and the content size `statedSize` (none when it is negative).
std::string storedFrame(int windowLog, long long statedSize, const std::string& block,
                        int blocks = 1);

} // namespace zorva::test
