// The delta pack, written row after row; the one row that the choice between a patch and the
// whole file takes back is written over.
#include "delta.h"

#include "encode.h"
#include "files.h"
#include "trust.h"

#include <algorithm>

namespace zorva {
namespace {

// A patch needs its base in place, and a whole file does not: a patch is carried only when it
// saves at least half the bytes of the file compressed alone.

// Pieces small enough for every platform's digest call.
constexpr std::uint64_t digestPiece = std::uint64_t{1} << 20;

FileContent contentOf(const MappedFile& file) {
    Sha256 digest;
    for (std::uint64_t at = 0; at < file.size(); at += digestPiece)
        digest.add(file.data() + at,
                   static_cast<std::size_t>(std::min(digestPiece, file.size() - at)));
    return {file.size(), digest.finishHex()};
}

} // namespace

struct DeltaPackWriter::Output {
    FileOwner file;
    std::uint64_t end = 0;     // where the next row begins
    std::uint64_t written = 0; // the furthest any row reached, which a row taken back may pass
};

DeltaPackWriter::DeltaPackWriter(fs::path pack)
    : packPath(std::move(pack)), output(new Output{openNativeFile(packPath, "wb")}) {
    if (!output->file)
        throw fileFailure("write", packPath);
}

DeltaPackWriter::~DeltaPackWriter() {
    if (!output)
        return;
    output.reset();
    removeQuietly(packPath);
}

const DeltaRow& DeltaPackWriter::addPatch(const std::string& path, const fs::path& base,
                                          const fs::path& target) {
    DeltaRow row;
    row.path = path;
    row.kind = DeltaKind::Patch;
    return append(std::move(row), target, &base);
}

const DeltaRow& DeltaPackWriter::addWhole(const std::string& path, const fs::path& target) {
    DeltaRow row;
    row.path = path;
    return append(std::move(row), target, nullptr);
}

const DeltaRow& DeltaPackWriter::add(const std::string& path, const fs::path& target,
                                     const std::optional<fs::path>& base) {
    if (!base)
        return addWhole(path, target);
    const DeltaRow& patch = addPatch(path, *base, target);
    const Encoded whole =
        encodeFile(path, target, nullptr, [](const unsigned char*, std::size_t) {});
    if (patch.length <= whole.length / 2)
        return patch;
    const std::uint64_t offset = patch.offset;
    rows.pop_back();
    rewindTo(offset);
    return addWhole(path, target);
}

const DeltaRow& DeltaPackWriter::append(DeltaRow row, const fs::path& target,
                                        const fs::path* base) {
    if (!rows.empty() && !(rows.back().path < row.path))
        throw Failure("Delta rows out of order: " + row.path + " after " + rows.back().path);
    std::optional<MappedFile> mapped;
    if (base) {
        mapped.emplace(*base);
        row.base = contentOf(*mapped);
    }
    std::FILE* file = output->file.get();
    const Encoded encoded = encodeFile(row.path, target, mapped ? &*mapped : nullptr,
                                       [&](const unsigned char* bytes, std::size_t count) {
                                           if (std::fwrite(bytes, 1, count, file) != count)
                                               throw fileFailure("write", packPath);
                                       });
    row.result = encoded.target;
    row.offset = output->end;
    row.length = encoded.length;
    output->end += encoded.length;
    output->written = std::max(output->written, output->end);
    rows.push_back(std::move(row));
    return rows.back();
}

void DeltaPackWriter::rewindTo(std::uint64_t offset) {
    if (std::fflush(output->file.get()) != 0 || !seekFile(output->file.get(), offset))
        throw fileFailure("write", packPath);
    output->end = offset;
}

DeltaList DeltaPackWriter::finish() {
    const bool cut = output->written == output->end || cutFile(output->file.get(), output->end);
    if (!cut || !flushStreamToDisk(output->file.get()) || !closeFile(std::move(output->file)))
        throw fileFailure("write", packPath);
    output.reset();
    return std::move(rows);
}

} // namespace zorva
