// The segment header: a skippable frame of the library's format that carries the base range.
#include "segments.h"

#include "common.h"

#include <algorithm>

namespace zorva {
namespace {

// The low four bits are free in a skippable frame's magic, so a standard zstd decoder steps over
// this header.
constexpr std::uint32_t segmentMagic = ZSTD_MAGIC_SKIPPABLE_START + 0xD;
// Counts only the two 8-byte range fields; with the 8 bytes of magic and size before them, the
// header fills 24.
constexpr std::uint32_t segmentStated = 16;

void putLittleEndian(unsigned char* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t littleEndian(const unsigned char* at, int bytes) {
    std::uint64_t value = 0;
    // Starts at the last byte so that at[0] ends up lowest: 10 00 00 00 in hex reads as 16.
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

} // namespace

SegmentHeader segmentHeader(const BaseRange& range) {
    SegmentHeader header{};
    putLittleEndian(header.data(), segmentMagic, 4);
    putLittleEndian(header.data() + 4, segmentStated, 4);
    putLittleEndian(header.data() + 8, range.offset, 8);
    putLittleEndian(header.data() + 16, range.length, 8);
    return header;
}

// Needs 24 readable bytes; the range comes back as stated, not compared with the base.
std::optional<BaseRange> readSegmentHeader(const unsigned char* bytes) {
    if (littleEndian(bytes, 4) != segmentMagic || littleEndian(bytes + 4, 4) != segmentStated)
        return std::nullopt;
    return BaseRange{littleEndian(bytes + 8, 8), littleEndian(bytes + 16, 8)};
}

int windowLogFor(std::uint64_t prefix, std::uint64_t content) {
    const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
    const std::uint64_t covered = prefix + content;
    int log = bounds.lowerBound;
    // For 3000 + 2000 bytes this stops at 13, since 4096 < 5000 <= 8192. A sum beyond the upper
    // bound yields that bound.
    while (log < bounds.upperBound && (std::uint64_t{1} << log) < covered)
        ++log;
    return log;
}

// zstd returns errors in the same size_t as sizes, so test before using one as a length.
std::size_t checked(std::size_t result, const std::string& what) {
    if (ZSTD_isError(result))
        throw Failure(what + ": " + ZSTD_getErrorName(result));
    return result;
}

} // namespace zorva
