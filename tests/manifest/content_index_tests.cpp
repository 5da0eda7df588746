// The content index: what a release tool writes is read back as written, and an entry that
// cannot be trusted refuses the whole index.
#include "manifest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorva {
namespace {

using test::TempDir;

// Has the one form the index accepts, 64 lower-case hexadecimal digits, so an entry using it can
// be refused only for another field.
const std::string digestA(64, 'a');

// The parser takes a path, so the text goes through a file under the index's own name, which the
// failure messages of the entries repeat.
ContentIndex readIndex(const std::string& document) {
    TempDir dir;
    test::writeFile(dir / contentIndexName, document);
    return parseContentIndex(dir / contentIndexName);
}

TEST(ContentIndex, ReadsBackWhatItWrites) {
    // The quotes and the backslash have to be escaped on writing and decoded on reading to come
    // back equal. The second entry also covers a size of zero.
    const ContentIndex written = {{"maps/\"quoted\" name.bsp", 2, 12345, digestA},
                                  {"d\\e/f", 1, 0, std::string(64, '0')}};
    const ContentIndex read = readIndex(contentIndexText(written));
    // Stops the test on a different count, since the loop indexes both lists by the length of one.
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].path, written[i].path);
        EXPECT_EQ(read[i].modPakNum, written[i].modPakNum);
        EXPECT_EQ(read[i].size, written[i].size);
        EXPECT_EQ(read[i].sha256, written[i].sha256);
    }
    // An index without entries is valid and does not count as damaged.
    EXPECT_TRUE(readIndex(contentIndexText({})).empty());
}

TEST(ContentIndex, RefusesTheWholeIndexForOneUntrustworthyEntry) {
    const std::string good = R"({"path":"a","modPakNum":1,"size":1,"sha256":")" + digestA + "\"}";
    struct Case {
        std::string secondEntry;
        std::string message;
    };
    const std::vector<Case> cases = {
        {R"({"modPakNum":1,"size":1,"sha256":")" + digestA + "\"}",
         "Invalid entry 2 of zorvacontent.json: Missing string field: path"},
        {R"({"path":"","modPakNum":1,"size":1,"sha256":")" + digestA + "\"}",
         "Invalid entry 2 of zorvacontent.json: the path is empty"},
        {R"({"path":"b","modPakNum":1,"size":-1,"sha256":")" + digestA + "\"}",
         "Invalid entry 2 of zorvacontent.json: Missing unsigned field: size"},
        {R"({"path":"b","modPakNum":1,"size":1,"sha256":")" + std::string(64, 'A') + "\"}",
         "Invalid entry 2 of zorvacontent.json: sha256 is not 64 lower-case hexadecimal digits"},
        {R"({"path":"b","modPakNum":1,"size":1,"sha256":")" + std::string(63, 'a') + "\"}",
         "Invalid entry 2 of zorvacontent.json: sha256 is not 64 lower-case hexadecimal digits"},
        {R"({"path":"b","size":1,"sha256":")" + digestA + "\"}",
         "Invalid entry 2 of zorvacontent.json: Missing integer field: modPakNum"},
        {R"({"path":"b","modPakNum":1,"size":1.5,"sha256":")" + digestA + "\"}",
         "Invalid entry 2 of zorvacontent.json: Missing unsigned field: size"},
        {R"({"path":"b","modPakNum":1,"size":1e9,"sha256":")" + digestA + "\"}",
         "Invalid entry 2 of zorvacontent.json: Missing unsigned field: size"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            test::failureText([&] { (void)readIndex("[" + good + "," + c.secondEntry + "]"); }),
            c.message)
            << c.secondEntry;
}

TEST(ContentIndex, RefusesAnIndexCutShortOrWithAStrayBrace) {
    const std::string whole = contentIndexText({{"a", 1, 1, digestA}, {"b", 1, 1, digestA}});
    std::string objectEndedByABracket = whole;
    objectEndedByABracket[whole.find('}')] = ']';
    for (const std::string& damaged :
         {whole.substr(0, whole.size() / 2), "}" + whole, objectEndedByABracket})
        EXPECT_NE(test::failureText([&] {
                      (void)readIndex(damaged);
                  }).find("Damaged document, cut short: "),
                  std::string::npos)
            << damaged;
}

} // namespace
} // namespace zorva
