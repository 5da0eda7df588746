#pragma once
// Per-file binary deltas: a file of a new release rebuilt from the copy an installation
// already has (its base) and a patch, or carried whole; the delta pack that holds a modpak's
// patches and whole files back to back; and the list document that names, for each path, its
// base, its result and its bytes in the pack. A row's bytes are rebuilt a segment of at most
// `deltaSegmentSize` result bytes at a time (the segments' form is told in segments.h), so
// that a rebuild holds no more than that of the result in memory, whatever the file's size;
// a rebuild that is refused leaves nothing at its result.

#include "common.h"
#include "trust.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

// The most result bytes one segment rebuilds.
inline constexpr std::uint64_t deltaSegmentSize = std::uint64_t{16} << 20;

enum class DeltaKind {
    Patch, // "patch": rebuilt from its base
    Whole, // "whole": carried whole, compressed
};

// One row of a delta list.
struct DeltaRow {
    std::string path; // relative to the installation root, '/' between names, as in the index
    DeltaKind kind = DeltaKind::Whole;
    FileContent base;   // a patch's base: "baseSize" and "baseSha256"; unused for a whole file
    FileContent result; // "size" and "sha256": what the rebuild must give
    std::uint64_t offset = 0; // "offset": where the row's bytes begin in the pack
    std::uint64_t length = 0; // "length": how many bytes of the pack are the row's
};
using DeltaList = std::vector<DeltaRow>;

// ---- Making a pack -------------------------------------------------------------------------

// Writes a delta pack, row after row, for the release tool. The base is mapped and the target
// read in pieces, so memory stays bounded whatever the files' sizes. Each row's digests are
// those of the bytes as they were read. A writer that goes before finish() removes its pack.
class DeltaPackWriter {
public:
    // Creates (or empties) the pack. Throws "Unable to write file: <pack>".
    explicit DeltaPackWriter(fs::path pack);
    ~DeltaPackWriter();
    DeltaPackWriter(const DeltaPackWriter&) = delete;
    DeltaPackWriter& operator=(const DeltaPackWriter&) = delete;

    // Each adds the row of `path`, which must come after the previous row's path byte by byte
    // (the list is sorted as the content index is): otherwise "Delta rows out of order: <path>
    // after <previous>". They throw "Unable to open file: <file>", "Unable to map file:
    // <file>", "Unable to read file: <file>" (also when a file changes size while it is read),
    // "Unable to write file: <pack>", or "Unable to compress <path>: <library's text>".
    //
    // The patch of `target` against `base`.
    const DeltaRow& addPatch(const std::string& path, const fs::path& base, const fs::path& target);
    // `target` carried whole, compressed.
    const DeltaRow& addWhole(const std::string& path, const fs::path& target);
    // The patch against `base` when there is one and it is at most half the size of `target`
    // compressed alone; `target` whole otherwise.
    const DeltaRow& add(const std::string& path, const fs::path& target,
                        const std::optional<fs::path>& base);

    // Closes the pack, forced to the disk, and gives its rows, their ranges back to back from
    // the pack's first byte to its last. Throws "Unable to write file: <pack>".
    DeltaList finish();

private:
    const DeltaRow& append(DeltaRow row, const fs::path& target, const fs::path* base);
    void rewindTo(std::uint64_t offset);

    fs::path packPath;
    struct Output;
    std::unique_ptr<Output> output;
    DeltaList rows;
};

// ---- The list document ---------------------------------------------------------------------

// The most rows a list may have, and the largest file a row may name (1 TiB).
inline constexpr std::size_t deltaRowLimit = std::size_t{1} << 20;
inline constexpr std::uint64_t deltaFileSizeLimit = std::uint64_t{1} << 40;

// Written without whitespace, in the order given:
// [{"path":"maps/a.map","kind":"patch","baseSize":10,"baseSha256":"...","size":12,
// "sha256":"...","offset":0,"length":40},{"path":"b.txt","kind":"whole","size":5,
// "sha256":"...","offset":40,"length":38}]
std::string deltaListText(const DeltaList& list);

// Reads a fetched list of the pack of `packSize` bytes for the installation at `installRoot`,
// and refuses the whole list for any row it cannot trust. Beyond what any fetched list is
// refused for (cut short, a stray brace): "Invalid delta list <name>: <what>" for a list
// larger than manifests may be (256 MiB), more than deltaRowLimit rows, or rows that do not
// cover the pack exactly; "Invalid entry N of <name>: <what>" for a row lacking a field, of
// another kind, with a digest that is not 64 lower-case hexadecimal digits, a patch without
// its base or a whole file with one, a size over deltaFileSizeLimit, an empty file with
// bytes in the pack or a file with none, a path not after the one before it, a range that
// does not begin where the one before it ends; and a path refused as the content index's
// paths are (climbing, absolute, through a link out of the root, one of the updater's own
// files): "Invalid entry N of <name>: Blocked delta list entry ...". Throws "Unable to open
// file: <list>" when the list cannot be read.
DeltaList readDeltaList(const fs::path& list, std::uint64_t packSize, const fs::path& installRoot);

// ---- Rebuilding a file ---------------------------------------------------------------------

// What a rebuild took, for whoever watches its bounds.
struct RebuildUse {
    std::size_t decoderBytes = 0; // the most memory the decoder held at once
};

// Rebuilds `row`'s file at `result` from its bytes in `pack`, read in pieces, and, for a
// patch, from `base`, mapped read-only and never read whole into memory. The result is
// written as it is decoded and its SHA-256 computed on the way. It is refused, and nothing
// left at `result`, when: the base has another size than the row states ("Delta base of
// <path> has <n> bytes, not its stated <m>"); the row's bytes are damaged ("Damaged delta of
// <path>: <what>": cut short, not a run of segments, a range outside the base, a segment
// that states no size or more than deltaSegmentSize, one whose window would make the decoder
// hold more than its range and its size need, one that gives more bytes than it states, or
// segments that would give more or fewer bytes than the row states: nothing past the stated
// size is ever written); or the result is of other bytes, as a base of other bytes gives
// ("Rebuilt <path> has SHA-256 <received>, not its stated <stated>"). Also throws "Unable to
// open file: <pack or base>", "Unable to map file: <base>", "Unable to read file: <pack>",
// "Unable to write file: <result>" (a full disk among them) and "Unable to rebuild <path>:
// out of memory".
RebuildUse rebuildFile(const DeltaRow& row, const fs::path& pack, const fs::path& base,
                       const fs::path& result);

} // namespace zorva
