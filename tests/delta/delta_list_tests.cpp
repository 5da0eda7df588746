// The delta list: what the writer writes is read back as written, and one row that cannot be
// trusted refuses the whole list.
#include "delta.h"
#include "manifest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorva {
namespace {

using test::TempDir;

// Hands JSON documents to readDeltaList and compares what comes back: the rows, or the failure's
// text and kind. The fixture's read puts a document into the list file and states the pack's size
// as a number, so no pack has to exist; refusal does the same and returns the failure's text. The
// first test goes through deltaListText and back, the second sets hand-built rows after one good
// row, and the third tries the limits on the document as a whole.
const std::string digestA(64, 'a');
const std::string digestB(64, 'b');

class DeltaListTest : public ::testing::Test {
protected:
    DeltaList read(const std::string& document, std::uint64_t packSize) {
        test::writeFile(list, document);
        return readDeltaList(list, packSize, root);
    }

    // A document that is accepted gives "(no failure)", so control rows can stand in one table
    // with refused ones.
    std::string refusal(const std::string& document, std::uint64_t packSize) {
        return test::failureText([&] { (void)read(document, packSize); });
    }

    // Declared before root and list, which are built from it: members are initialised in the order
    // of their declaration.
    TempDir dir;
    fs::path root = dir / "root";
    fs::path list = dir / "maps.7z.delta.json";
};

TEST_F(DeltaListTest, ReadsBackWhatItWritesWithoutWhitespace) {
    fs::create_directories(root);
    // The offsets run on without a gap: 0 + 40 = 40, 40 + 14 = 54, and the empty file takes no
    // bytes, so the pack ends at 54. The whole rows have an empty base, which the text leaves out
    // and reading gives back as empty.
    const DeltaList written = {
        {"maps/\"quoted\".map", DeltaKind::Patch, {10, digestA}, {12, digestB}, 0, 40},
        {"notes.txt", DeltaKind::Whole, {}, {5, digestA}, 40, 14},
        {"zero", DeltaKind::Whole, {}, {0, digestB}, 54, 0},
    };
    const std::string text = deltaListText(written);
    EXPECT_EQ(text,
              R"([{"path":"maps/\"quoted\".map","kind":"patch","baseSize":10,"baseSha256":")" +
                  digestA + R"(","size":12,"sha256":")" + digestB +
                  R"(","offset":0,"length":40},{"path":"notes.txt","kind":"whole","size":5,)"
                  R"("sha256":")" +
                  digestA +
                  R"(","offset":40,"length":14},{"path":"zero",)"
                  R"("kind":"whole","size":0,"sha256":")" +
                  digestB + R"(","offset":54,"length":0}])");
    // The variable hides the fixture's method of the same name, hence this->.
    const DeltaList read = this->read(text, 54);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].path, written[i].path);
        EXPECT_EQ(read[i].kind, written[i].kind);
        EXPECT_EQ(read[i].base.size, written[i].base.size);
        EXPECT_EQ(read[i].base.sha256, written[i].base.sha256);
        EXPECT_EQ(read[i].result.size, written[i].result.size);
        EXPECT_EQ(read[i].result.sha256, written[i].result.sha256);
        EXPECT_EQ(read[i].offset, written[i].offset);
        EXPECT_EQ(read[i].length, written[i].length);
    }
    EXPECT_TRUE(this->read(deltaListText({}), 0).empty());
}

// The path goes into the JSON as it is, so it must hold no character that needs escaping.
std::string patchRow(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    return R"({"path":")" + path + R"(","kind":"patch","baseSize":7,"baseSha256":")" + digestA +
           R"(","size":9,"sha256":")" + digestB + R"(","offset":)" + std::to_string(offset) +
           R"(,"length":)" + std::to_string(length) + "}";
}

// The caller writes the size fields, so that a case can add a baseSize or state a size of 0.
std::string wholeRow(const std::string& path, const std::string& sizes, std::uint64_t offset,
                     std::uint64_t length) {
    return R"({"path":")" + path + R"(","kind":"whole",)" + sizes + R"(,"sha256":")" + digestB +
           R"(","offset":)" + std::to_string(offset) + R"(,"length":)" + std::to_string(length) +
           "}";
}

// The first row stays good; each case gives the second one, or the pack's size, a flaw.
TEST_F(DeltaListTest, RefusesTheWholeListForOneRowItCannotTrust) {
    fs::create_directories(root);
    // Covers bytes 0 to 99, so a good second row begins at 100 and, with 50 bytes, ends a pack of
    // 150.
    const std::string first = patchRow("maps/a.map", 0, 100);
    const std::string entry = "Invalid entry 2 of maps.7z.delta.json: ";
    struct Case {
        std::string second;
        std::uint64_t packSize;
        std::string message;
    };
    // 101 + 49 and 99 + 51 both end at 150, which leaves only the beginning wrong, while 100 + 51
    // = 151 passes the pack's end. maps/X.map is out of order because X is a lower byte than a.
    // ../outside.txt and ZorvaUpdater.Next/x sort before maps/a.map as well, so their messages
    // hold only while the path is judged before the order.
    const std::vector<Case> cases = {
        {patchRow("maps/b.map", 100, 50), 150, "(no failure)"},
        {wholeRow("notes.txt", R"("size":9)", 100, 50), 150, "(no failure)"},
        {patchRow("../outside.txt", 100, 50), 150,
         entry + "Blocked delta list entry outside installation root: ../outside.txt"},
        {patchRow("maps/../../outside.txt", 100, 50), 150,
         entry + "Blocked delta list entry outside installation root: maps/../../outside.txt"},
        {patchRow("/etc/passwd", 100, 50), 150,
         entry + "Blocked delta list entry outside installation root: /etc/passwd"},
        {patchRow("zorvamodlocal.json", 100, 50), 150,
         entry + "Blocked delta list entry that would replace one of the updater's own files: "
                 "zorvamodlocal.json"},
        {patchRow("ZorvaUpdater.Next/x", 100, 50), 150,
         entry + "Blocked delta list entry that would replace one of the updater's own files: "
                 "ZorvaUpdater.Next/x"},
        {patchRow("maps/b.map", 100, 51), 150, entry + "it ends past the pack's 150 bytes"},
        {patchRow("maps/b.map", 101, 49), 150,
         entry + "it begins at byte 101 of the pack, not at 100, where the entry before it ends"},
        {patchRow("maps/b.map", 99, 51), 150,
         entry + "it begins at byte 99 of the pack, not at 100, where the entry before it ends"},
        {patchRow("maps/b.map", 100, 50), 200,
         "Invalid delta list maps.7z.delta.json: its entries cover 150 of the pack's 200 bytes"},
        {patchRow("maps/a.map", 100, 50), 150,
         entry + "Blocked delta list entry listed twice: maps/a.map"},
        {patchRow("zorvaconfig.json", 100, 50), 150,
         entry + "the installation's configuration is never patched"},
        {patchRow("maps/X.map", 100, 50), 150,
         entry + "listed after maps/a.map; the list names each path once, sorted byte by byte"},
        {wholeRow("notes.txt", R"("baseSize":7,"size":9)", 100, 50), 150,
         entry + "a file carried whole has no base"},
        {wholeRow("notes.txt", R"("size":0)", 100, 50), 150,
         entry + "an empty file has bytes in the pack"},
        {wholeRow("notes.txt", R"("size":9)", 100, 0), 100,
         entry + "a file of some bytes has none in the pack"},
        {wholeRow("notes.txt", R"("size":1099511627777)", 100, 50), 150,
         entry + "size is over the limit of 1,099,511,627,776 bytes"},
        {R"({"path":"maps/b.map","kind":"patch","baseSize":7,"size":9,"sha256":")" + digestB +
             R"(","offset":100,"length":50})",
         150, entry + "Missing string field: baseSha256"},
        {R"({"path":"maps/b.map","kind":"diff","size":9,"sha256":")" + digestB +
             R"(","offset":100,"length":50})",
         150, entry + "kind is neither patch nor whole: diff"},
        {R"({"path":"maps/b.map","kind":"whole","size":9,"sha256":")" + std::string(64, 'B') +
             R"(","offset":100,"length":50})",
         150, entry + "sha256 is not 64 lower-case hexadecimal digits"},
        {R"({"path":"","kind":"whole","size":9,"sha256":")" + digestB +
             R"(","offset":100,"length":50})",
         150, entry + "the path is empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal("[" + first + "," + c.second + "]", c.packSize), c.message) << c.second;
    // A list that cannot be trusted is a damaged release, whatever its row lacks.
    for (const Case& c : cases) {
        // The control rows raise no failure whose kind could be compared.
        if (c.message == "(no failure)")
            continue;
        EXPECT_EQ(test::caughtFailure([&] {
                      (void)read("[" + first + "," + c.second + "]", c.packSize);
                  }).kind(),
                  FailureKind::damagedRelease)
            << c.second;
    }
}

TEST_F(DeltaListTest, RefusesAListCutShortTooLargeOrOfTooManyRows) {
    fs::create_directories(root);
    const std::string whole = "[" + patchRow("a", 0, 10) + "]";
    // The five characters cut off are :10}], so the text ends right after the key of the last
    // field. Only the beginning of the message is compared.
    EXPECT_EQ(
        refusal(whole.substr(0, whole.size() - 5), 10).rfind("Damaged document, cut short: ", 0),
        0u);
    // One row and then deltaRowLimit more make the list one too long. The rows lack every field,
    // so the message expected below needs the count to be checked before the rows.
    std::string rows = "[{}";
    for (std::size_t i = 0; i < deltaRowLimit; ++i)
        rows += ",{}";
    EXPECT_EQ(refusal(rows + "]", 0),
              "Invalid delta list maps.7z.delta.json: 1,048,577 entries, more than 1,048,576");
    test::writeFile(list, whole);
    fs::resize_file(list, manifestSizeLimit + 1);
    // Calls readDeltaList itself, because the fixture's read would write the file anew and undo
    // its growth.
    EXPECT_EQ(test::failureText([&] { (void)readDeltaList(list, 10, root); }),
              "Invalid delta list maps.7z.delta.json: larger than 268,435,456 bytes");
}

} // namespace
} // namespace zorva
