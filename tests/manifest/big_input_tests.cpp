// Documents far larger or deeper than a release ever publishes must still be read,
// without exhausting the stack, on the worker thread as on the main one.
#include "field_reader.h"
#include "manifest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zorva {
namespace {

using test::TempDir;

// Reserving the full length first means that even the fifty-megabyte text is built without copying
// what has already been appended.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(BigInput, ReadsAOneMegabyteStringValueOnAWorkerThread) {
    const std::string value = repeated("ab\\\"{}\\\\\n", std::size_t{100} * 1024);
    const std::string decoded = repeated("ab\"{}\\\n", std::size_t{100} * 1024);
    std::string terminated;
    std::string unterminated;
    std::thread worker([&] {
        terminated = readStringField("{\"name\":\"" + value + "\"}", "name");
        unterminated = readStringField("{\"name\":\"" + value + "\\\"}", "name");
    });
    worker.join();
    EXPECT_EQ(terminated, decoded);
    EXPECT_EQ(unterminated, decoded + "\\");
}

TEST(BigInput, ReadsAFiftyMegabyteListDocument) {
    TempDir dir;
    const std::string filler = repeated("x\\\"{[}]\\\\ ", std::size_t{5} * 1024 * 1024);
    test::writeFile(dir / "list.json",
                    "[{\"modPakNum\":1,\"filler\":\"" + filler +
                        "\",\"name\":\"a.7z\"},{\"modPakNum\":2,\"name\":\"b.7z\"}]");
    const std::vector<ModPakEntry> list = parseModPakList(dir / "list.json");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a.7z");
    EXPECT_EQ(list[1].modPakNum, 2);
}

TEST(BigInput, HandlesBracesNestedAHundredThousandDeep) {
    const std::size_t depth = 100000;
    // This leaves 100,000 braces open around one complete innermost object; the next line adds
    // exactly as many closing ones.
    const std::string opened =
        repeated("{\"inner\":", depth) + "{\"modPakNum\":5,\"name\":\"deep\"}";
    const std::string closed = opened + std::string(depth, '}');
    // The short object at the end shows that splitting goes on once the depth is back at zero.
    const std::vector<std::string> objects = splitTopLevelObjects(closed + "{\"modPakNum\":6}");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], closed);
    EXPECT_EQ(readIntField(objects[0], "modPakNum"), 5);
    EXPECT_EQ(readStringField(objects[0], "name"), "deep");
    // The outermost brace is never closed, so not even the complete innermost object is given.
    EXPECT_TRUE(splitTopLevelObjects(opened).empty());
}

TEST(BigInput, ReadsAHundredThousandEntryFileList) {
    TempDir dir;
    std::string document = "[";
    for (int i = 0; i < 100000; ++i)
        document += "{\"modPakNum\":" + std::to_string(i % 50) + ",\"name\":\"dir/file" +
                    std::to_string(i) +
                    ".dat\",\"isDirectory\":" + (i % 7 == 0 ? "true" : "false") + "},";
    // Overwrites the comma after the last entry, so the array ends properly.
    document.back() = ']';
    test::writeFile(dir / "zorvafile.json", document);
    const FileManifest files = parseFileManifest(dir / "zorvafile.json");
    ASSERT_EQ(files.size(), 100000u);
    // 99999 % 50 is 49. 99999 % 7 is 4, so that entry is a file, while 99995 is 7 * 14285 and so a
    // directory.
    EXPECT_EQ(files[99999].modPakNum, 49);
    EXPECT_EQ(files[99999].name, "dir/file99999.dat");
    EXPECT_FALSE(files[99999].isDirectory);
    EXPECT_TRUE(files[99995].isDirectory);
}

} // namespace
} // namespace zorva
