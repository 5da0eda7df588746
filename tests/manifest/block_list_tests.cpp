// The block list: its exact text, read back as written, and refused whole when it does not
// hold one digest of the published form for each block of the stated size.
#include "manifest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorva {
namespace {

using test::TempDir;

const std::string digestA(64, 'a');
const std::string digestB(64, 'b');
constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

BlockList readList(const std::string& document, std::uint64_t statedSize) {
    TempDir dir;
    test::writeFile(dir / "maps.7z.blocks", document);
    return parseBlockList(dir / "maps.7z.blocks", statedSize);
}

std::string listText(std::uint64_t size, std::uint64_t blockSize, const std::string& digits) {
    return "{\"size\":" + std::to_string(size) + ",\"blockSize\":" + std::to_string(blockSize) +
           ",\"blockSha256\":\"" + digits + "\"}";
}

TEST(BlockList, IsWrittenWithoutWhitespaceAndReadBackAsWritten) {
    const BlockList written{mebibyte + 1, mebibyte, {digestA, digestB}};
    EXPECT_EQ(blockListText(written), listText(mebibyte + 1, mebibyte, digestA + digestB));
    const std::vector<BlockList> lists = {
        written,
        {2 * mebibyte, mebibyte, {digestA, digestB}}, // the last block full
        {1, smallestBlockSize, {digestB}},
        {largestBlockSize + 1, largestBlockSize, {digestA, digestB}},
        {0, mebibyte, {}},
    };
    for (const BlockList& list : lists) {
        SCOPED_TRACE(blockListText(list));
        EXPECT_TRUE(isWholeBlockList(list));
        const BlockList read = readList(blockListText(list), list.size);
        EXPECT_EQ(read.size, list.size);
        EXPECT_EQ(read.blockSize, list.blockSize);
        EXPECT_EQ(read.sha256, list.sha256);
    }
}

TEST(BlockList, IsRefusedWholeWhenItDoesNotCoverTheStatedSize) {
    const std::string two = digestA + digestB;
    const std::string prefix = "Invalid block list maps.7z.blocks: ";
    const struct {
        std::string document;
        std::string what;
    } cases[] = {
        {listText(mebibyte + 2, mebibyte, two), "it is for 1048578 bytes, not the stated 1048577"},
        {listText(mebibyte + 1, mebibyte, digestA), "blockSha256 holds 1 digests, not one for "
                                                    "each of its 2 blocks"},
        {listText(mebibyte + 1, mebibyte, two + digestA),
         "blockSha256 holds 3 digests, not one for each of its 2 blocks"},
        {listText(mebibyte + 1, mebibyte, two + "a"),
         "blockSha256 holds 129 digits, not 64 for each block"},
        {listText(mebibyte + 1, mebibyte, digestA + std::string(64, 'B')),
         "blockSha256 holds a digit that is not lower-case hexadecimal"},
        {listText(mebibyte + 1, mebibyte, digestA + std::string(63, 'b') + "g"),
         "blockSha256 holds a digit that is not lower-case hexadecimal"},
        {listText(mebibyte + 1, smallestBlockSize - 1, two),
         "blockSize 65535 is outside 65536 to 16777216"},
        {listText(mebibyte + 1, largestBlockSize + 1, digestA),
         "blockSize 16777217 is outside 65536 to 16777216"},
        {listText(mebibyte + 1, 0, ""), "blockSize 0 is outside 65536 to 16777216"},
        {"{\"size\":1048577,\"blockSha256\":\"" + two + "\"}", "Missing unsigned field: blockSize"},
        {"{\"size\":1048577,\"blockSize\":1048576}", "Missing string field: blockSha256"},
        {"{\"size\":-1,\"blockSize\":1048576,\"blockSha256\":\"\"}",
         "Missing unsigned field: size"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::failureText([&] { (void)readList(c.document, mebibyte + 1); }),
                  prefix + c.what)
            << c.document.substr(0, 60);
    EXPECT_FALSE(isWholeBlockList({mebibyte + 1, mebibyte, {digestA}}));
    EXPECT_FALSE(isWholeBlockList({mebibyte, mebibyte, {std::string(64, 'A')}}));
    EXPECT_FALSE(isWholeBlockList({mebibyte, 0, {}}));
}

} // namespace
} // namespace zorva
