#include "delta_support.h"

#include <random>

namespace zorva::test {
namespace {

std::string littleEndian(std::uint64_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text += static_cast<char>(value >> (8 * i) & 0xFF);
    return text;
}

} // namespace

std::string randomBytes(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes;
    bytes.reserve(count + 8);
    while (bytes.size() < count)
        bytes += littleEndian(generator(), 8);
    bytes.resize(count);
    return bytes;
}

std::string segment(std::uint64_t baseOffset, std::uint64_t baseLength, const std::string& frame) {
    return littleEndian(0x184D2A5D, 4) + littleEndian(16, 4) + littleEndian(baseOffset, 8) +
           littleEndian(baseLength, 8) + frame;
}

// The frame header's descriptor: the content size in 8 bytes (or none), no single segment,
// so that the window is stated on its own; no checksum, no dictionary.
std::string storedFrame(int windowLog, long long statedSize, const std::string& block, int blocks) {
    std::string frame = littleEndian(0xFD2FB528, 4);
    frame += static_cast<char>(statedSize < 0 ? 0x00 : 0xC0);
    frame += static_cast<char>((windowLog - 10) << 3);
    if (statedSize >= 0)
        frame += littleEndian(static_cast<std::uint64_t>(statedSize), 8);
    for (int i = 0; i < blocks; ++i) {
        const std::uint64_t last = i + 1 == blocks ? 1 : 0;
        frame += littleEndian(last | block.size() << 3, 3) + block;
    }
    return frame;
}

} // namespace zorva::test
