// The block list: the digests that let an archive be unpacked while it arrives, each block
// trusted once its bytes match.
#include "manifest.h"

#include <algorithm>
#include <optional>

namespace zorva {
namespace {

// Turns block list text into a BlockList and back, the digests standing in the text as one
// unbroken run of digits. Parsing reads the fields, holds the size against the caller's, cuts the
// run into digests and only then judges the list as a whole. That last judgement also answers
// isWholeBlockList, so a parsed list and one built in memory meet the same rules. Writing judges
// nothing.
constexpr std::size_t digitsPerDigest = 64;

Failure invalidList(const fs::path& path, const std::string& what) {
    return Failure("Invalid block list " + narrowFromPath(path.filename()) + ": " + what,
                   FailureKind::damagedRelease);
}

struct ListFields {
    std::uint64_t size = 0;
    std::uint64_t blockSize = 0;
    std::string digits;
};

// A field reader's Failure is thrown again as damagedRelease with the file's name; one from
// reading the file itself arises before this call and passes unchanged.
ListFields fieldsOf(const std::string& text, const fs::path& path) {
    try {
        return {readUnsignedField(text, "size"), readUnsignedField(text, "blockSize"),
                readStringField(text, "blockSha256")};
    } catch (const Failure& failure) {
        throw invalidList(path, failure.what());
    }
}

// What keeps the list from being one a client takes; nothing when it is whole.
std::optional<std::string> flawOf(const BlockList& list) {
    if (list.blockSize < smallestBlockSize || list.blockSize > largestBlockSize)
        return "blockSize " + std::to_string(list.blockSize) + " is outside " +
               std::to_string(smallestBlockSize) + " to " + std::to_string(largestBlockSize);
    const std::uint64_t blocks = blockCountOf(list.size, list.blockSize);
    if (list.sha256.size() != blocks)
        return "blockSha256 holds " + std::to_string(list.sha256.size()) +
               " digests, not one for each of its " + std::to_string(blocks) + " blocks";
    if (!std::all_of(list.sha256.begin(), list.sha256.end(), isLowerHexSha256))
        return std::string("blockSha256 holds a digit that is not lower-case hexadecimal");
    return std::nullopt;
}

// The digests one after the other, each of its 64 digits.
std::vector<std::string> digestsIn(const std::string& digits) {
    std::vector<std::string> digests;
    // Relies on the caller having checked for whole digests: 128 digits are cut at 0 and 64, and
    // an empty string gives no digests.
    for (std::size_t at = 0; at < digits.size(); at += digitsPerDigest)
        digests.push_back(digits.substr(at, digitsPerDigest));
    return digests;
}

} // namespace

std::uint64_t blockCountOf(std::uint64_t size, std::uint64_t blockSize) {
    // A short last block counts as one: 10 bytes in blocks of 4 make 2 + 1 = 3. Taking the
    // remainder avoids the overflow that adding blockSize - 1 to a huge size could cause.
    return blockSize == 0 ? 0 : size / blockSize + (size % blockSize != 0 ? 1 : 0);
}

bool isWholeBlockList(const BlockList& list) { return !flawOf(list); }

BlockList parseBlockList(const fs::path& path, std::uint64_t statedSize) {
    const ListFields fields = fieldsOf(readWholeFile(path), path);
    if (fields.size != statedSize)
        throw invalidList(path, "it is for " + std::to_string(fields.size) +
                                    " bytes, not the stated " + std::to_string(statedSize));
    // Must precede the cutting: 130 digits would otherwise yield a third digest of 2 digits.
    if (fields.digits.size() % digitsPerDigest != 0)
        throw invalidList(path, "blockSha256 holds " + std::to_string(fields.digits.size()) +
                                    " digits, not 64 for each block");
    BlockList list{fields.size, fields.blockSize, digestsIn(fields.digits)};
    if (const std::optional<std::string> flaw = flawOf(list))
        throw invalidList(path, *flaw);
    return list;
}

std::string blockListText(const BlockList& list) {
    std::string text = "{\"size\":" + std::to_string(list.size) +
                       ",\"blockSize\":" + std::to_string(list.blockSize) + ",\"blockSha256\":\"";
    // The 2 leaves room for the closing quote and brace.
    text.reserve(text.size() + digitsPerDigest * list.sha256.size() + 2);
    for (const std::string& digest : list.sha256)
        text += digest;
    return text + "\"}";
}

} // namespace zorva
