// Whole-file reading and the atomic replacement of a document.
#include "files.h"
#include "manifest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zorva {
namespace {

using test::TempDir;

std::string failureOf(void (*operation)(const fs::path&), const fs::path& path) {
    return test::failureText([&] { operation(path); });
}

void readDocument(const fs::path& path) { (void)readWholeFile(path); }
void writeDocument(const fs::path& path) { writeWholeFile(path, "new"); }

// The directory's entries, so that a test sees a temporary file left behind.
std::vector<std::string> entriesOf(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReadWholeFile, ReturnsEveryByteUnchanged) {
    TempDir dir;
    const std::string bytes = std::string("\xEF\xBB\xBF{\r\n\"a\":1}\0\xFF", 12);
    test::writeFile(dir / "doc.json", bytes);
    EXPECT_EQ(readWholeFile(dir / "doc.json"), bytes);
    test::writeFile(dir / "empty.json", "");
    EXPECT_EQ(readWholeFile(dir / "empty.json"), "");
}

TEST(ReadWholeFile, FailsWithThePathWhenTheFileCannotBeRead) {
    TempDir dir;
    fs::create_directory(dir / "folder.json");
    for (const fs::path& path : {dir / "absent.json", dir / "folder.json"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureOf(readDocument, path), "Unable to open file: " + path.string());
    }
}

// A file larger than one piece comes whole and in order; what readWholeFile refuses is
// refused with its failure.
TEST(ReadFileInPieces, HandsOnEveryByteInOrderOrFailsAsTheWholeFileReader) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 200 * 1024 + 7; ++i)
        bytes += static_cast<char>(i % 251);
    test::writeFile(dir / "modpak.7z", bytes);
    std::string passed;
    readFileInPieces(dir / "modpak.7z",
                     [&](const char* piece, std::size_t count) { passed.append(piece, count); });
    EXPECT_EQ(passed, bytes);

    fs::create_directory(dir / "folder.7z");
    for (const fs::path& path : {dir / "absent.7z", dir / "folder.7z"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(
            test::failureText([&] { readFileInPieces(path, [](const char*, std::size_t) {}); }),
            "Unable to open file: " + path.string());
    }
}

TEST(WriteWholeFile, ReplacesTheContentExactly) {
    TempDir dir;
    const fs::path path = dir / "doc.json";
    writeWholeFile(path, "first, and longer than the second");
    EXPECT_EQ(test::readFile(path), "first, and longer than the second");
    writeWholeFile(path, "second");
    EXPECT_EQ(test::readFile(path), "second");
    writeWholeFile(path, "");
    EXPECT_EQ(test::readFile(path), "");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"doc.json"});
}

// On Windows a file that a reader has open can be neither replaced nor moved: the replacement
// waits out a reader that lets go soon, as a virus scanner does.
TEST(WriteWholeFile, WaitsOutAReaderThatHoldsTheDocumentForAMoment) {
    TempDir dir;
    const fs::path path = dir / "zorvamodlocal.json";
    test::writeFile(path, "old");
    auto reader = std::make_unique<std::ifstream>(path, std::ios::binary);
    ASSERT_TRUE(reader->is_open());
    std::thread lettingGo([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reader.reset();
    });
    const std::string failure = test::failureText([&] { writeWholeFile(path, "new"); });
    lettingGo.join();
    EXPECT_EQ(failure, "(no failure)");
    EXPECT_EQ(test::readFile(path), "new");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"zorvamodlocal.json"});
}

// Replacing through a temporary file keeps the document's mode. A link standing at the
// document's place, or at its temporary's, is replaced by a plain file holding the text;
// the file the link named stays as it was.
TEST(WriteWholeFile, KeepsTheModeAndReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const fs::path plain = dir / "zorvamodlocal.json";
    test::writeFile(plain, "old");
    fs::permissions(plain, ownerOnly);
    const fs::path outside = dir / "elsewhere" / "victim.json";
    test::writeFile(outside, "untouched");
    const fs::path link = dir / "zorvaconfig.json";
    fs::create_symlink(outside, link);
    fs::create_symlink(outside, dir / "zorvamodlocal.json.tmp");

    for (const fs::path& path : {plain, link})
        writeWholeFile(path, "new");
    EXPECT_EQ(test::readFile(plain), "new");
    EXPECT_EQ(fs::status(plain).permissions(), ownerOnly);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_EQ(test::readFile(link), "new");
    EXPECT_EQ(test::readFile(outside), "untouched");
    EXPECT_EQ(entriesOf(dir.path()),
              (std::vector<std::string>{"elsewhere", "zorvaconfig.json", "zorvamodlocal.json"}));
    EXPECT_EQ(entriesOf(dir / "elsewhere"), std::vector<std::string>{"victim.json"});
}

// These fail for every user, root included.
TEST(WriteWholeFile, FailureLeavesTheEarlierContentAndNoTemporaryFile) {
    TempDir dir;
    const fs::path occupied = dir / "occupied.json";
    test::writeFile(occupied / "inside.txt", "kept");
    EXPECT_EQ(failureOf(writeDocument, occupied), "Unable to write file: " + occupied.string());
    EXPECT_EQ(test::readFile(occupied / "inside.txt"), "kept");

    const fs::path orphan = dir / "missing" / "doc.json";
    EXPECT_EQ(failureOf(writeDocument, orphan), "Unable to write file: " + orphan.string());
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"occupied.json"});
}

// A pipe at a document's place would make the reader wait for a writer that never comes.
TEST(ReadWholeFile, RefusesAPipeWithoutWaitingForIt) {
    TempDir dir;
    const fs::path pipe = dir / "zorvamodlocal.json";
    ASSERT_TRUE(test::makePipe(pipe));
    EXPECT_EQ(failureOf(readDocument, pipe), "Unable to open file: " + pipe.string());
}

// Whatever stands at the temporary's place goes, unless it cannot; then the failure names it
// instead of failing every later write without a reason.
TEST(WriteWholeFile, ClearsTheTemporarysPlaceOrNamesWhatIsInTheWay) {
    TempDir dir;
    const fs::path path = dir / "zorvaconfig.json";
    const fs::path temporary = dir / "zorvaconfig.json.tmp";
    ASSERT_TRUE(test::makePipe(temporary));
    writeWholeFile(path, "after a pipe");
    fs::create_directory(temporary);
    writeWholeFile(path, "after an empty directory");
    EXPECT_EQ(test::readFile(path), "after an empty directory");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"zorvaconfig.json"});

    test::writeFile(temporary / "inside.txt", "kept");
    EXPECT_EQ(failureOf(writeDocument, path), "Unable to write file: " + path.string() + " (" +
                                                  temporary.string() + " is in the way)");
    EXPECT_EQ(test::readFile(path), "after an empty directory");
    EXPECT_EQ(test::readFile(temporary / "inside.txt"), "kept");
}

} // namespace
} // namespace zorva
