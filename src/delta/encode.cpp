// Making a row's bytes. Each segment of the target is one frame that refers to the part of the
// base where that segment's bytes most likely came from, as the library's own patch-from mode
// refers to a whole base: the base as the frame's prefix, a window that covers the prefix and
// the segment, and long-distance matching, without which the match finder reaches back only
// a few megabytes.
#include "encode.h"

#include "files.h"
#include "segments.h"
#include "trust.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace zorva {
namespace {

// Level 9. On a synthetic 64 MiB game file, beside the library's command-line patch-from: level
// 3 gives a patch 1.4 % larger in a third of the time, level 12 one 0.7 % smaller in nearly four
// times the time, level 15 one no smaller than 12's in fifty times. A release is made once and
// fetched by every player.
constexpr int compressionLevel = 9;

// How far around the segment's proportional place in the base its range reaches: inserts and
// removals before it shift the segment's bytes by up to that much and still find them.
constexpr std::uint64_t baseMargin = std::uint64_t{16} << 20;

// The base range of the target's segment [start, start + count): its place in proportion to
// the two files' sizes, widened by the margin on both sides.
BaseRange rangeFor(std::uint64_t start, std::uint64_t count, std::uint64_t targetSize,
                   std::uint64_t baseSize) {
    if (baseSize == 0)
        return {};
    const double scale = static_cast<double>(baseSize) / static_cast<double>(targetSize);
    const auto from =
        std::min(baseSize, static_cast<std::uint64_t>(static_cast<double>(start) * scale));
    const auto to =
        std::min(baseSize, static_cast<std::uint64_t>(static_cast<double>(start + count) * scale));
    const std::uint64_t first = from > baseMargin ? from - baseMargin : 0;
    const std::uint64_t last = std::min(baseSize, to + baseMargin);
    return {first, last - first};
}

class SegmentEncoder {
public:
    SegmentEncoder(const std::string& rowPath, const fs::path& targetFile,
                   const MappedFile* baseFile, const ByteSink& destination)
        : path(rowPath), target(targetFile), base(baseFile), sink(destination),
          context(ZSTD_createCCtx()), input(openRegularFileForReading(target)),
          inBuffer(ZSTD_CStreamInSize()), outBuffer(ZSTD_CStreamOutSize()) {
        if (!input)
            throw fileFailure("open", target);
        std::error_code error;
        size = fs::file_size(target, error);
        if (error)
            throw fileFailure("open", target);
        if (!context)
            throw Failure("Unable to compress " + path + ": out of memory");
    }

    Encoded run() {
        for (std::uint64_t start = 0; start < size; start += deltaSegmentSize)
            encodeSegment(start, std::min(deltaSegmentSize, size - start));
        if (std::fgetc(input.get()) != EOF)
            throw fileFailure("read", target);
        return {{size, digest.finishHex()}, length};
    }

private:
    void encodeSegment(std::uint64_t start, std::uint64_t count) {
        const BaseRange range = base ? rangeFor(start, count, size, base->size()) : BaseRange{};
        const SegmentHeader header = segmentHeader(range);
        give(header.data(), header.size());
        beginFrame(range, count);
        for (std::uint64_t left = count; left > 0;) {
            const std::size_t piece = read(std::min<std::uint64_t>(left, inBuffer.size()));
            left -= piece;
            compress(piece, left == 0 ? ZSTD_e_end : ZSTD_e_continue);
        }
    }

    void beginFrame(const BaseRange& range, std::uint64_t count) {
        ZSTD_CCtx* c = context.get();
        (void)ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
        set(ZSTD_c_compressionLevel, compressionLevel);
        set(ZSTD_c_windowLog, windowLogFor(range.length, count));
        set(ZSTD_c_enableLongDistanceMatching, 1);
        checked(ZSTD_CCtx_setPledgedSrcSize(c, count), failureText());
        if (range.length > 0)
            checked(ZSTD_CCtx_refPrefix(c, base->data() + range.offset, range.length),
                    failureText());
    }

    void set(ZSTD_cParameter parameter, int value) {
        checked(ZSTD_CCtx_setParameter(context.get(), parameter, value), failureText());
    }

    std::size_t read(std::uint64_t count) {
        const auto wanted = static_cast<std::size_t>(count);
        if (std::fread(inBuffer.data(), 1, wanted, input.get()) != wanted)
            throw fileFailure("read", target);
        digest.add(inBuffer.data(), wanted);
        return wanted;
    }

    void compress(std::size_t count, ZSTD_EndDirective directive) {
        ZSTD_inBuffer in{inBuffer.data(), count, 0};
        std::size_t left = 0;
        do {
            ZSTD_outBuffer out{outBuffer.data(), outBuffer.size(), 0};
            left =
                checked(ZSTD_compressStream2(context.get(), &out, &in, directive), failureText());
            give(outBuffer.data(), out.pos);
        } while (directive == ZSTD_e_end ? left > 0 : in.pos < in.size);
    }

    void give(const unsigned char* bytes, std::size_t count) {
        if (count == 0)
            return;
        sink(bytes, count);
        length += count;
    }

    std::string failureText() const { return "Unable to compress " + path; }

    const std::string& path;
    const fs::path& target;
    const MappedFile* base;
    const ByteSink& sink;
    Compressor context;
    FileOwner input;
    std::vector<unsigned char> inBuffer;
    std::vector<unsigned char> outBuffer;
    Sha256 digest;
    std::uint64_t size = 0;
    std::uint64_t length = 0;
};

} // namespace

Encoded encodeFile(const std::string& path, const fs::path& target, const MappedFile* base,
                   const ByteSink& sink) {
    return SegmentEncoder(path, target, base, sink).run();
}

} // namespace zorva
