// Fetch dispatch: the source directory, when given, replaces the server entirely.
#include "fetch.h"
#include "loopback_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zorva::test {
namespace {

// The expected failure texts put a path between plain double quotes. Streaming the path instead
// would also escape any quotes and backslashes inside it.
std::string quoted(const fs::path& path) { return '"' + path.string() + '"'; }

class FetchTest : public ::testing::Test {
protected:
    TempDir source;
    TempDir install;
    Downloader downloader;

    // Passing source.path() puts fetchFile on its copying branch, so no server is needed. Tests
    // that want no source directory, a different one, or rules call fetchFile themselves.
    void fetch(const std::string& url, const fs::path& destination) {
        fetchFile(downloader, source.path(), url, destination);
    }
};

TEST_F(FetchTest, WithoutSourceDirectoryDownloads) {
    TempDir site;
    writeFile(site / "zorvafile.json", "{\"files\":[]}");
    const LoopbackServer server(site.path());
    // An empty optional for the source directory is what selects the download; the single request
    // counted below shows that the content came from the server.
    fetchFile(downloader, std::nullopt, server.url() + "zorvafile.json",
              install / "zorvafile.json");
    EXPECT_EQ(readFile(install / "zorvafile.json"), "{\"files\":[]}");
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(FetchTest, CopiesTheSourceFileNamedLikeTheDestinationWhateverTheUrl) {
    writeFile(source / "a.7z", "archive");
    fs::create_directories(install / "mods");
    // One address is empty, one cannot be parsed and one ends in another file name. Using the URL
    // at all would fail or look for b.7z, so the arrival of a.7z shows that the destination
    // supplies the name.
    for (const std::string url : {"", "::not a url", "http://127.0.0.1:9/elsewhere/b.7z"}) {
        SCOPED_TRACE(url);
        // Without this removal, the copy made by the previous pass would satisfy the check below.
        fs::remove(install / "mods" / "a.7z");
        fetch(url, install / "mods" / "a.7z");
        EXPECT_EQ(readFile(install / "mods" / "a.7z"), "archive");
    }
}

TEST_F(FetchTest, ReplacesALargerDestinationWhole) {
    writeFile(source / "zorvamodremote1.json", "short");
    // Writing 5 bytes over 50000 without truncating would leave 49995 old ones behind, which the
    // exact comparison catches.
    writeFile(install / "zorvamodremote1.json", std::string(50000, 'x'));
    fetch("", install / "zorvamodremote1.json");
    EXPECT_EQ(readFile(install / "zorvamodremote1.json"), "short");
}

// A source directory that is the installation root itself, named as it is or through a
// link, must not lose the published file to the removal before the copy.
TEST_F(FetchTest, SourceThatIsAlreadyTheDestinationIsKept) {
    writeFile(install / "zorvafile.json", "published");
    fs::create_directory_symlink(install.path(), source / "root");
    // Through the link the source has another path text but is the same file, so comparing the two
    // paths as strings would not be enough to spot it.
    for (const fs::path& directory : {install.path(), source / "root"}) {
        SCOPED_TRACE(directory);
        fetchFile(downloader, directory, "", install / "zorvafile.json");
        EXPECT_EQ(readFile(install / "zorvafile.json"), "published");
    }
}

TEST_F(FetchTest, MissingSourceNamesThePathBuiltFromTheDestination) {
    // A regular file in the place of a directory makes the lookup fail differently from an absent
    // name, yet all three rows below must give the same "not found" text.
    writeFile(source / "not-a-directory", "");
    const fs::path destination = install / "zorvafile.json";
    for (const fs::path& directory :
         {source.path(), source / "absent", source / "not-a-directory"}) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(failureText([&] { fetchFile(downloader, directory, "", destination); }),
                  "Local source file not found: " + (directory / "zorvafile.json").string());
    }
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(FetchTest, UnreadableSourceStatusIsAnExistsFailure) {
    // The link's relative target is its own name, so resolving it loops. That is an error while
    // asking for the status, which must not be reported as a missing file.
    fs::create_symlink("zorvafile.json", source / "zorvafile.json");
    EXPECT_EQ(failureText([&] { fetch("", install / "zorvafile.json"); }),
              "exists: Too many levels of symbolic links: " + quoted(source / "zorvafile.json"));
}

TEST_F(FetchTest, FailedCopyIsACopyFileFailure) {
    // A directory named like the destination passes an existence check but cannot be copied as a
    // file. The second row has a good source and fails on the absent parent directory instead.
    fs::create_directories(source / "1.7z");
    writeFile(source / "2.7z", "two");
    const struct {
        fs::path destination;
        std::string reason;
    } cases[] = {{install / "1.7z", "Invalid argument"},
                 {install / "missing" / "2.7z", "No such file or directory"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.destination);
        const fs::path from = source / row.destination.filename();
        EXPECT_EQ(failureText([&] { fetch("", row.destination); }), "copy_file: " + row.reason +
                                                                        ": " + quoted(from) + ", " +
                                                                        quoted(row.destination));
    }
}

// A copy moves the bar as a download does: a checked one (through the part file) chunk by
// chunk up to its whole size, any other (one call of the system's copy) once it is done.
TEST_F(FetchTest, ACopyTellsItsBytesAsADownloadDoes) {
    const std::string bytes(1000000, 'm');
    writeFile(source / "maps.7z", bytes);
    const std::uint64_t size = bytes.size();
    const struct {
        const char* what;
        std::optional<ExpectedContent> expected;
        bool inChunks;
    } rows[] = {
        {"checked", ExpectedContent{"Modpak maps.7z", size, sha256OfBytes(bytes)}, true},
        {"unchecked", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(install / "maps.7z");
        std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
        const FetchRules rules{std::nullopt, row.expected,
                               [&told](std::uint64_t copied, std::uint64_t total) {
                                   told.emplace_back(copied, total);
                                   return true;
                               }};
        fetchFile(downloader, source.path(), "", install / "maps.7z", rules);
        EXPECT_EQ(readFile(install / "maps.7z"), bytes);
        // This must stop the test, because front() and back() below are undefined on an empty
        // vector.
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.size() > 1, row.inChunks) << told.size();
        // Pairs compare by their first member first, so with a constant total this says that the
        // copied count does not go backwards.
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        // A copy in one call reports once, already at the full 1000000 bytes; a chunked one must
        // begin with a smaller count.
        EXPECT_EQ(told.front().first < size, row.inChunks);
        EXPECT_EQ(told.back(), std::make_pair(size, size));
        for (const auto& amount : told)
            EXPECT_EQ(amount.second, size);
    }
}

} // namespace
} // namespace zorva::test
