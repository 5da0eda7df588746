#pragma once
// Inside the delta library: the owners of the library's contexts, and the header that begins
// each segment of a row.
//
// A row's bytes in the pack are a run of segments. Each segment rebuilds at most
// `deltaSegmentSize` bytes of the result, in order: a 24-byte header (a zstd skippable frame,
// magic 0x184D2A5D, stating 16 bytes: the offset and the length of the base range the segment
// refers to, each 8 bytes little-endian), then one zstd frame that states its content size,
// decoded with that range as its referenced prefix. A file carried whole refers to no base
// (every range is empty). An empty file has no segment. Because no segment holds more than
// `deltaSegmentSize` bytes, a rebuild holds no more than that of the result in memory,
// whatever the file's size, and no window ever reaches the library's 2 GiB limit.

#include <zstd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zorva {

struct CompressorFree {
    void operator()(ZSTD_CCtx* context) const { (void)ZSTD_freeCCtx(context); }
};
using Compressor = std::unique_ptr<ZSTD_CCtx, CompressorFree>;

struct DecompressorFree {
    void operator()(ZSTD_DCtx* context) const { (void)ZSTD_freeDCtx(context); }
};
using Decompressor = std::unique_ptr<ZSTD_DCtx, DecompressorFree>;

// The bytes of the base a segment refers to.
struct BaseRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

inline constexpr std::size_t segmentHeaderSize = 24;
using SegmentHeader = std::array<unsigned char, segmentHeaderSize>;

SegmentHeader segmentHeader(const BaseRange& range);
// The range a segment header states; nothing when the bytes are not a segment header.
std::optional<BaseRange> readSegmentHeader(const unsigned char* bytes);

// The window of a frame that refers to `prefix` bytes before its `content` bytes: the least
// power of two that covers both, as a base-2 logarithm within what the library takes. The
// maker asks for it, and a rebuild lets no frame ask for more.
int windowLogFor(std::uint64_t prefix, std::uint64_t content);

// The result when it is no error; otherwise throws Failure("<what>: <library's text>").
std::size_t checked(std::size_t result, const std::string& what);

} // namespace zorva
