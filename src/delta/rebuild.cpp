// Rebuilding a file from its row: the row's bytes streamed from the pack, the base mapped, the
// result written as it is decoded. Every segment is judged before it is decoded, and every
// piece of output before it is written, so that a hostile row can neither make the decoder
// hold more than a segment nor write a byte past the size the row states.
#include "delta.h"

#include "files.h"
#include "mapped_file.h"
#include "segments.h"
#include "trust.h"

#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace zorva {
namespace {

// The longest frame header the format has: enough to read a frame's stated size.
constexpr std::size_t frameHeaderLimit = 18;

// Gives the same number on any machine: 28 B5 2F FD reads as 0xFD2FB528. The top byte is widened
// before its shift, which as an int could reach the sign bit.
std::uint32_t readLittleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
           static_cast<std::uint32_t>(bytes[3]) << 24;
}

Failure damaged(const DeltaRow& row, const std::string& what) {
    return Failure("Damaged delta of " + row.path + ": " + what);
}

// The row's bytes in the pack, read in pieces.
class PackRange {
public:
    PackRange(const fs::path& packFile, const DeltaRow& row)
        : pack(packFile), file(openRegularFileForReading(packFile)), left(row.length),
          buffer(ZSTD_DStreamInSize()) {
        if (!file || !seekFile(file.get(), row.offset))
            throw fileFailure("open", pack);
    }

    // Makes `count` bytes ready, or as many as the range has left; returns how many are.
    std::size_t ready(std::size_t count) {
        // One refill is enough: it fills the buffer or takes all that the range has left. A count
        // above the buffer's size could not be met.
        if (end - start < count && left > 0)
            refill();
        return end - start;
    }
    // Valid until the next ready(), which may move the bytes.
    const unsigned char* data() const { return buffer.data() + start; }
    void consume(std::size_t count) { start += count; }
    bool exhausted() const { return start == end && left == 0; }

private:
    // Moves the unread bytes to the front and fills the space behind them. In a buffer of 100 with
    // 90 consumed and 500 left in the range, 10 bytes move, 90 are read and 410 stay left.
    void refill() {
        std::memmove(buffer.data(), buffer.data() + start, end - start);
        end -= start;
        start = 0;
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - end, left));
        if (std::fread(buffer.data() + end, 1, wanted, file.get()) != wanted)
            throw fileFailure("read", pack);
        end += wanted;
        left -= wanted;
    }

    const fs::path& pack;
    FileOwner file;
    std::uint64_t left;
    std::vector<unsigned char> buffer;
    std::size_t start = 0;
    std::size_t end = 0;
};

// The result as it is written, with its digest; removed unless it is kept.
class ResultFile {
public:
    explicit ResultFile(const fs::path& resultFile)
        : path(resultFile), file(openNativeFile(resultFile, "wb")) {
        if (!file)
            throw fileFailure("write", path);
    }
    ~ResultFile() {
        if (kept)
            return;
        // Closed first, since Windows may refuse to remove a file that is still open.
        file.reset();
        removeQuietly(path);
    }
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    void write(const unsigned char* bytes, std::size_t count) {
        if (std::fwrite(bytes, 1, count, file.get()) != count)
            throw fileFailure("write", path);
        digest.add(bytes, count);
    }
    // Closes the file and gives its digest; the file stays only once kept.
    std::string close() {
        // Buffered bytes may go out only here, so a full disk can still fail the rebuild at this
        // point.
        if (!closeFile(std::move(file)))
            throw fileFailure("write", path);
        return digest.finishHex();
    }
    void keep() { kept = true; }

private:
    const fs::path& path;
    FileOwner file;
    Sha256 digest;
    bool kept = false;
};

// Decodes one row into its result. It keeps references to its arguments, which must outlive it.
// The input is declared before the output, so a pack that cannot be opened is refused before the
// result file is created or emptied. An exception from run() removes the result through
// ResultFile's destructor.
class Rebuild {
public:
    Rebuild(const DeltaRow& rebuilt, const fs::path& pack,
            const std::optional<MappedFile>& baseFile, const fs::path& result)
        : row(rebuilt), base(baseFile), input(pack, rebuilt), output(result),
          context(ZSTD_createDCtx()), outBuffer(ZSTD_DStreamOutSize()) {
        if (!context)
            throw Failure("Unable to rebuild " + row.path + ": out of memory");
    }

    RebuildUse run() {
        // A row of no bytes decodes no segment and passes only with a stated size of 0 and the
        // digest of no bytes.
        for (std::size_t segment = 1; !input.exhausted(); ++segment)
            decodeSegment(segment);
        if (written != row.result.size)
            throw damaged(row, "it gives " + groupedThousands(written) + " bytes, not its stated " +
                                   groupedThousands(row.result.size));
        const std::string digest = output.close();
        if (digest != row.result.sha256)
            throw Failure("Rebuilt " + row.path + " has SHA-256 " + digest + ", not its stated " +
                          row.result.sha256);
        output.keep();
        return use;
    }

private:
    void decodeSegment(std::size_t segment) {
        // The order matters: rangeOf consumes the segment's header, which leaves the frame's first
        // bytes to statedSize; that consumes nothing, so the decoder still gets the whole frame.
        const BaseRange range = rangeOf(segment);
        const std::uint64_t stated = statedSize(segment);
        ZSTD_DCtx* d = context.get();
        (void)ZSTD_DCtx_reset(d, ZSTD_reset_session_only);
        // The encoder takes its window from the same function, with the same range length and
        // size, so its frames fit under this cap. It is set anew for each segment.
        checked(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, windowLogFor(range.length, stated)),
                "Damaged delta of " + row.path);
        // A prefix serves one frame only, so each segment sets its own. A length above 0 implies a
        // base, since rangeOf refuses it otherwise.
        if (range.length > 0)
            checked(ZSTD_DCtx_refPrefix(d, base->data() + range.offset, range.length),
                    "Damaged delta of " + row.path);
        decodeFrame(segment, stated);
        use.decoderBytes = std::max(use.decoderBytes, ZSTD_sizeof_DCtx(d));
    }

    BaseRange rangeOf(std::size_t segment) {
        if (input.ready(segmentHeaderSize) < segmentHeaderSize)
            throw damaged(row, "cut short");
        const std::optional<BaseRange> range = readSegmentHeader(input.data());
        if (!range)
            throw segmentDamaged(segment, "does not begin as one");
        input.consume(segmentHeaderSize);
        const std::uint64_t baseSize = base ? base->size() : 0;
        // The length is compared first, so that the subtraction cannot wrap. With a base of 100
        // bytes and a length of 30, offset 70 is accepted and 71 refused; without a base, both
        // must be 0.
        if (range->length > baseSize || range->offset > baseSize - range->length)
            throw segmentDamaged(segment, "refers to bytes outside its base");
        return *range;
    }

    // The size the segment's frame states, judged before any of it is decoded.
    std::uint64_t statedSize(std::size_t segment) {
        const std::size_t available = input.ready(frameHeaderLimit);
        if (available < 4)
            throw damaged(row, "cut short");
        if (readLittleEndian32(input.data()) != ZSTD_MAGICNUMBER)
            throw segmentDamaged(segment, "holds no frame");
        const unsigned long long size = ZSTD_getFrameContentSize(input.data(), available);
        // With 18 bytes at hand no header can be incomplete, so an error then means a malformed
        // one; with fewer it is told as a cut.
        if (size == ZSTD_CONTENTSIZE_ERROR)
            throw available < frameHeaderLimit ? damaged(row, "cut short")
                                               : segmentDamaged(segment, "holds no frame");
        if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == 0 || size > deltaSegmentSize)
            throw segmentDamaged(segment, "does not state a size of 1 to " +
                                              groupedThousands(deltaSegmentSize) + " bytes");
        // The bytes written never pass the row's size, so this cannot wrap. In a row of 20 MiB
        // whose first segment gave 16, a second stating 5 is refused.
        if (size > row.result.size - written)
            throw segmentDamaged(segment, "would give more than the stated " +
                                              groupedThousands(row.result.size) + " bytes");
        return size;
    }

    // What is left is the decoder's own answer, 0 once the frame is decoded and flushed; the 1
    // only starts the loop. The decoder stops at the frame's end, so the next segment's header
    // stays unconsumed in the input.
    void decodeFrame(std::size_t segment, std::uint64_t stated) {
        const std::uint64_t limit = written + stated;
        for (std::size_t left = 1; left != 0;) {
            const std::size_t available = input.ready(ZSTD_DStreamInSize());
            ZSTD_inBuffer in{input.data(), available, 0};
            ZSTD_outBuffer out{outBuffer.data(), outBuffer.size(), 0};
            left = ZSTD_decompressStream(context.get(), &out, &in);
            if (ZSTD_isError(left))
                throw frameFailure(segment, left);
            input.consume(in.pos);
            if (out.pos > limit - written)
                throw segmentDamaged(segment, "gives more bytes than it states");
            output.write(outBuffer.data(), out.pos);
            written += out.pos;
            // A full output buffer may leave decoded bytes inside the decoder, so the loop goes on
            // even with no input left; only a buffer with room to spare shows that the decoder
            // lacks input.
            if (left != 0 && out.pos < out.size && input.exhausted())
                throw damaged(row, "cut short");
        }
    }

    // The decoder refuses a frame whose window is over the cap as it would allocate it.
    Failure frameFailure(std::size_t segment, std::size_t result) const {
        if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge)
            return segmentDamaged(segment,
                                  "asks for a larger window than its range and its size need");
        return damaged(row,
                       "segment " + std::to_string(segment) + ": " + ZSTD_getErrorName(result));
    }

    Failure segmentDamaged(std::size_t segment, const std::string& what) const {
        return damaged(row, "segment " + std::to_string(segment) + " " + what);
    }

    const DeltaRow& row;
    const std::optional<MappedFile>& base;
    PackRange input;
    ResultFile output;
    Decompressor context;
    std::vector<unsigned char> outBuffer;
    std::uint64_t written = 0;
    RebuildUse use;
};

} // namespace

RebuildUse rebuildFile(const DeltaRow& row, const fs::path& pack, const fs::path& base,
                       const fs::path& result) {
    // Outlives the Rebuild, whose decoder reads from the mapped bytes. It stays empty for a whole
    // file, whose base path is never opened.
    std::optional<MappedFile> mapped;
    if (row.kind == DeltaKind::Patch) {
        mapped.emplace(base);
        if (mapped->size() != row.base.size)
            throw Failure("Delta base of " + row.path + " has " + groupedThousands(mapped->size()) +
                          " bytes, not its stated " + groupedThousands(row.base.size));
    }
    return Rebuild(row, pack, mapped, result).run();
}

} // namespace zorva
