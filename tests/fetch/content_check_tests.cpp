// A modpak whose entry states its size and digest, on both roads: downloaded from the
// loopback server, and copied from a source directory. A file that differs from the
// statement never replaces the destination and leaves no part file.
#include "fetch.h"
#include "loopback_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

const std::string published = "published modpak bytes";
// sha256 of `published`
const std::string publishedDigest =
    "a8d9363af0243292bfaa2fbab43c6037b402538713b91fe9c7377f8205dff556";

fs::path partOf(const fs::path& destination) { return destination.string() + ".part"; }

// The digest as the system's tool computes it.
ExpectedContent statement(std::optional<std::uint64_t> size, std::optional<std::string> sha256) {
    return ExpectedContent{"Modpak base.7z", size, std::move(sha256)};
}

struct Row {
    std::string what;
    std::string served; // what the server or the source directory holds
    ExpectedContent expected;
    std::string message; // empty: the file is put in place
};

std::vector<Row> rows() {
    std::string tampered = published;
    tampered[3] ^= 0x01;
    const std::string otherDigest(64, 'a');
    return {
        {"size and digest match", published, statement(published.size(), publishedDigest), ""},
        {"size alone matches", published, statement(published.size(), std::nullopt), ""},
        {"a byte changed", tampered, statement(published.size(), publishedDigest),
         "Modpak base.7z has SHA-256 " + sha256OfBytes(tampered) + ", not its published " +
             publishedDigest},
        {"cut short", published.substr(0, 10), statement(published.size(), publishedDigest),
         "Modpak base.7z has 10 bytes, not its published size of 22 bytes"},
        {"longer", published + "!", statement(published.size(), publishedDigest),
         "Modpak base.7z is larger than its published size of 22 bytes"},
        {"another digest", published, statement(published.size(), otherDigest),
         "Modpak base.7z has SHA-256 " + publishedDigest + ", not its published " + otherDigest},
        {"digest alone, wrong", published, statement(std::nullopt, otherDigest),
         "Modpak base.7z has SHA-256 " + publishedDigest + ", not its published " + otherDigest},
    };
}

class ContentCheckTest : public testing::Test {
protected:
    // Runs every row through `fetch` (which puts `served` where the road finds it first).
    void
    expectRows(const std::function<void(const std::string& served, const FetchRules&)>& fetch) {
        for (const Row& row : rows()) {
            SCOPED_TRACE(row.what);
            writeFile(destination, "earlier file");
            const std::string failure = failureText([&] {
                fetch(row.served, FetchRules{std::nullopt, row.expected});
            });
            EXPECT_FALSE(fs::exists(fs::symlink_status(partOf(destination))));
            if (row.message.empty()) {
                EXPECT_EQ(failure, "(no failure)");
                EXPECT_EQ(readFile(destination), row.served);
            } else {
                EXPECT_EQ(failure, row.message);
                EXPECT_EQ(readFile(destination), "earlier file");
            }
        }
    }

    TempDir site;
    TempDir install;
    const fs::path destination = install / "base.7z";
    Downloader downloader;
};

TEST_F(ContentCheckTest, DownloadIsCheckedAsItStreams) {
    LoopbackServer server(site.path());
    expectRows([&](const std::string& served, const FetchRules& rules) {
        writeFile(site / "base.7z", served);
        downloader.downloadFile(server.url() + "base.7z", destination, rules);
    });
}

TEST_F(ContentCheckTest, SourceDirectoryCopyIsCheckedToo) {
    expectRows([&](const std::string& served, const FetchRules& rules) {
        writeFile(site / "base.7z", served);
        fetchFile(downloader, site.path(), "unused", destination, rules);
    });
}

// More bytes than the statement allows end the transfer at once: a body that never ends
// fails instead of filling the disk.
TEST_F(ContentCheckTest, EndlessBodyStopsAtTheStatedSize) {
    LoopbackServer server(site.path());
    const std::string url = server.url() + "endless";
    EXPECT_EQ(failureText([&] {
                  downloader.downloadFile(url, destination,
                                          FetchRules{std::nullopt, statement(4096, std::nullopt)});
              }),
              "Modpak base.7z is larger than its published size of 4096 bytes");
    EXPECT_FALSE(fs::exists(partOf(destination)));
}

} // namespace
} // namespace zorva::test
