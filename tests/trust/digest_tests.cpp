// SHA-256 against the standard's test vectors and the system's tool, in pieces of any size.
#include "test_support.h"
#include "trust.h"

#include <gtest/gtest.h>

#include <random>

namespace zorva::test {
namespace {

// Feeds the bytes to one Sha256 in order, with the last piece cut to what remains. Empty input
// finishes without a single add. The piece size must not be zero, or the loop would never advance.
std::string digestInPieces(const std::string& bytes, std::size_t pieceSize) {
    Sha256 digest;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
        digest.add(bytes.data() + at, std::min(pieceSize, bytes.size() - at));
    return digest.finishHex();
}

// The inputs cover an empty message, one short block, 56 bytes whose padding spills into a second
// block, and a long run of blocks.
TEST(Sha256, GivesTheStandardDigestsWhateverThePieces) {
    const struct {
        std::string bytes;
        std::string hex;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& vector : vectors) {
        // SHA-256 works on 64-byte blocks: pieces of 63 straddle their borders, while 4096 is
        // exactly 64 blocks.
        for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{63}, std::size_t{4096}}) {
            // Spares the million-byte input a million calls of one byte each.
            if (pieceSize == 1 && vector.bytes.size() > 1000)
                continue;
            EXPECT_EQ(digestInPieces(vector.bytes, pieceSize), vector.hex)
                << vector.bytes.size() << " bytes in pieces of " << pieceSize;
        }
    }
}

TEST(Sha256, AgreesWithTheSystemToolOnRandomBytes) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 random(11);
    std::string bytes(300000, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    TempDir folder;
    writeFile(folder / "random.bin", bytes);
    const ProgramResult tool = runProgram("/usr/bin/sha256sum", {(folder / "random.bin").string()});
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    // 8191 is one byte short of 128 blocks, so each full piece ends at a different place within a
    // block than the one before.
    EXPECT_EQ(digestInPieces(bytes, 8191), tool.out.substr(0, 64));
}

TEST(BlockDigests, AreTheSystemToolsDigestOfEachBlockInTurn) {
    std::mt19937 random(5);
    std::string bytes(3 * 4096 + 100, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    TempDir folder;
    // The sizes are 12388, 12288 and 0 bytes: three blocks and a tail of 100, three full blocks
    // with no empty one after them, and no blocks at all.
    for (const std::size_t size : {bytes.size(), std::size_t{3} * 4096, std::size_t{0}}) {
        SCOPED_TRACE(size);
        writeFile(folder / "pak.7z", bytes.substr(0, size));
        std::vector<std::string> expected;
        for (std::size_t at = 0; at < size; at += 4096)
            expected.push_back(
                sha256OfBytes(bytes.substr(at, std::min<std::size_t>(4096, size - at))));
        EXPECT_EQ(blockDigestsOf(folder / "pak.7z", 4096), expected);
    }
    // A file that cannot be opened must throw, not pass for an empty one with no digests.
    EXPECT_EQ(failureText([&] { (void)blockDigestsOf(folder / "missing.7z", 4096); }),
              "Unable to open file: " + narrowFromPath(folder / "missing.7z"));
}

} // namespace
} // namespace zorva::test
