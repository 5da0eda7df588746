// Archives that cannot be unpacked whole, and the failure each ends in: never a file in use,
// when the file that could not be written is held by the extraction's own handles alone.
// Each beside its harmless twin.
#include "extract.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

std::string failureOf(const fs::path& archive, const fs::path& destination) {
    try {
        (void)extractArchive(archive, destination);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

void flipPackedBytes(const fs::path& archive) {
    std::string bytes = readFile(archive);
    for (size_t offset = 1000; offset < 1016; ++offset)
        bytes[offset] = static_cast<char>(~bytes[offset]);
    writeFile(archive, bytes);
}

// The signature header and the entry list stay valid; the data of the one file cannot be
// read. The twin is packed the same way, undamaged.
TEST(DamagedArchive, DamagedDataAfterAValidHeaderFails) {
    const struct {
        const char* what;
        std::vector<std::string> damaged;
        bool flipped;
        std::vector<std::string> harmless;
    } kinds[] = {
        {"LZMA2 data with flipped bytes", {"-m0=LZMA2"}, true, {"-m0=LZMA2"}},
        {"stored data with flipped bytes", {"-m0=Copy"}, true, {"-m0=Copy"}},
        {"encrypted content", {"-m0=Copy", "-pSecret"}, false, {"-m0=Copy"}},
        {"a method the reader lacks", {"-m0=Deflate64"}, false, {"-m0=Deflate"}},
    };
    const std::string data = randomBytes(100000, 2);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const TempDir temp;
        writeFile(temp / "source/big.bin", data);
        pack(temp / "damaged.7z", temp / "source", kind.damaged);
        if (kind.flipped)
            flipPackedBytes(temp / "damaged.7z");
        EXPECT_EQ(failureOf(temp / "damaged.7z", temp / "root"), "Unable to read archive data");
        EXPECT_EQ(
            caughtFailure([&] { (void)extractArchive(temp / "damaged.7z", temp / "root"); }).kind(),
            FailureKind::damagedRelease);

        pack(temp / "harmless.7z", temp / "source", kind.harmless);
        EXPECT_EQ(failureOf(temp / "harmless.7z", temp / "twin"), "(no failure)");
        EXPECT_EQ(readFile(temp / "twin/big.bin"), data);
    }
}

// Where the system keeps an open file from being replaced, the reader's own handle on the
// archive keeps an entry from replacing it, and the failure is the writer's; elsewhere the
// entry takes its place. Beside it, the same entry unpacked from an archive kept elsewhere.
TEST(DamagedArchive, AnEntryOverTheArchiveBeingReadIsNotTakenForAFileInUse) {
    const TempDir temp;
    fs::create_directories(temp / "root");
    writeArchive(temp / "root/big.7z", {fileItem("big.7z", "inner")});
    const std::string failure = failureOf(temp / "root/big.7z", temp / "root");
    EXPECT_EQ(failure.find(" is in use by "), std::string::npos) << failure;

    writeArchive(temp / "big.7z", {fileItem("big.7z", "inner")});
    EXPECT_EQ(failureOf(temp / "big.7z", temp / "twin"), "(no failure)");
    EXPECT_EQ(readFile(temp / "twin/big.7z"), "inner");
}

} // namespace
} // namespace zorva::test
