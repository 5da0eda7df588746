// Downloads that meet a bad network or an interrupted run, against the loopback server with
// faults it makes on purpose: what is retried, what is continued with a range request, what
// starts over, what fails at once, and that the bytes put in place are always the server's.
#include "fetch.h"
#include "loopback_server.h"
#include "small_file_system.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace zorva::test {
namespace {

using Lines = std::vector<std::string>;

fs::path partOf(const fs::path& destination) { return destination.string() + ".part"; }
// The record lies beside the part file and holds two lines, the URL and the validator. Both must
// be there for a later run to continue the part.
fs::path recordOf(const fs::path& destination) { return destination.string() + ".part.resume"; }

std::string withByteFlipped(std::string bytes, std::size_t at) {
    // Flipping all eight bits is sure to give a different byte, whatever it was. `at` must lie
    // inside the string.
    bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
    return bytes;
}

// The pause of a retry note is random; the rest of the line is not.
std::string withoutPause(const std::string& note) {
    // "Retrying U in 0.02 s after try 1 of 4: reason" becomes "Retrying U in # s after try 1 of 4:
    // reason". Lines of another shape, such as those that begin with "Resuming", come back
    // unchanged.
    const std::size_t from = note.find(" in ");
    const std::size_t to = note.find(" s after try ");
    if (note.rfind("Retrying ", 0) != 0 || from == std::string::npos || to == std::string::npos)
        return note;
    // `to` points at " s after try ", so adding 2 skips the " s" that has just been written and
    // goes on at " after try".
    return note.substr(0, from) + " in # s" + note.substr(to + 2);
}

class ResumeTest : public ::testing::Test {
protected:
    // The constructor's body runs once all members exist, so the callback may write to `notes`
    // although that is declared after the downloader.
    ResumeTest() {
        // Keeps the wait between tries short, since many rows below go through several of them.
        downloader.setRetryPause(std::chrono::milliseconds(20));
        downloader.setTransferNotes(
            [this](const std::string& line) { notes.push_back(withoutPause(line)); });
    }

    // The faults file lies beside the served file and has one line for each request, in order. An
    // empty `faults` leaves an earlier faults file in place rather than removing it.
    void publish(const std::string& bytes, const std::string& faults = "") {
        writeFile(site / "big.7z", bytes);
        if (!faults.empty())
            writeFile(site / "big.7z.faults", faults);
    }

    std::string url() const { return server.url() + "big.7z"; }
    // The request line without the user agent, as the server's record of ranges begins each of its
    // lines.
    std::string get() const { return "GET /big.7z HTTP/1.1"; }

    void expectNothingLeftBeside() const {
        // symlink_status also notices a link whose target is missing, which a plain existence
        // check would take for nothing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(partOf(destination))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(recordOf(destination))));
    }

    TempDir site;
    TempDir install;
    LoopbackServer server{site.path()};
    Downloader downloader;
    Lines notes;
    const fs::path destination = install / "big.7z";
};

// 3,145,733 bytes. The number is odd, so `half` rounds down to 1,572,866 and the rest is one byte
// longer; mixing up the two would show in the expected ranges.
const std::size_t bodySize = 3 * 1024 * 1024 + 5;
const std::size_t half = bodySize / 2;

// A try that ends early for a passing reason is followed by one that continues or starts
// over, as the server allows; either way the file put in place is the server's, byte for byte.
TEST_F(ResumeTest, ATransferThatFailsForAPassingReasonIsRetriedAndEndsByteExact) {
    // "URL" stands for the row's address, which is known only once its server runs.
    const std::string retriedCut =
        "Retrying URL in # s after try 1 of 4: Transferred a partial file";
    const struct {
        const char* name;
        // The first line applies to the first request, the second to the next. "etag "v1" cut 0.5"
        // followed by "norange" cuts the first answer in half and then ignores the range that the
        // second request asks for.
        std::string faults;
        bool stated;  // the rules state size and SHA-256
        // A lone tab is a request without either header, so it marks the first try or a start from
        // byte zero. A range repeated in the next entry means that the answer between was rejected
        // and none of its bytes were kept. After two cuts the last range starts at 1,572,866 +
        // 786,433 = 2,359,299.
        Lines ranges; // per request: its Range and If-Range ("DATE": the Last-Modified date)
        // A "Resuming" line appears only when the server's answer to the range was accepted. A
        // start from zero after a failed try has just its "Retrying" line, and one made at once
        // has none, so those rows list more requests than notes would suggest.
        Lines notes;
    } rows[] = {
        {"cut after half: resumed",
         "etag \"v1\" cut 0.5\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Resuming URL from byte " + std::to_string(half)}},
        {"cut after half, stated content: resumed and checked whole",
         "etag \"v1\" cut 0.5\n",
         true,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Resuming URL from byte " + std::to_string(half)}},
        {"no ETag: the date guards the range",
         "noetag cut 0.5\nnoetag\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\tDATE"},
         {retriedCut, "Resuming URL from byte " + std::to_string(half)}},
        {"a weak ETag gives way to the date",
         "etag W/\"weak\" cut 0.5\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\tDATE"},
         {retriedCut, "Resuming URL from byte " + std::to_string(half)}},
        {"no validator: started over",
         "noetag nolastmodified cut 0.5\n",
         false,
         {"\t", "\t"},
         {retriedCut}},
        {"range ignored: started over",
         "etag \"v1\" cut 0.5\nnorange\n",
         true,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut}},
        {"validator changed between tries: started over",
         "etag \"v1\" cut 0.5\netag \"v2\"\n",
         true,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut}},
        {"cut twice: resumed twice",
         "etag \"v1\" cut 0.5\ncut 0.5\n",
         true,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"",
          "bytes=" + std::to_string(half + (bodySize - half) / 2) + "-\t\"v1\""},
         {retriedCut, "Resuming URL from byte " + std::to_string(half),
          "Retrying URL in # s after try 2 of 4: Transferred a partial file",
          "Resuming URL from byte " + std::to_string(half + (bodySize - half) / 2)}},
        {"If-Range ignored under another validator: started over at once",
         "etag \"v1\" cut 0.5\netag \"v2\" ignoreifrange\n",
         true,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"", "\t"},
         {retriedCut}},
        {"If-Range ignored under the same validator: resumed",
         "etag \"v1\" cut 0.5\nignoreifrange\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Resuming URL from byte " + std::to_string(half)}},
        {"206 from the file's start: retried, then resumed",
         "etag \"v1\" cut 0.5\ncontentrange bytes+0-" + std::to_string(bodySize - 1) + "/" +
             std::to_string(bodySize) + "\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"",
          "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Retrying URL in # s after try 2 of 4: misplaced Content-Range",
          "Resuming URL from byte " + std::to_string(half)}},
        {"206 that stops short of the end: retried, then resumed",
         "etag \"v1\" cut 0.5\ncontentrange bytes+" + std::to_string(half) + "-" +
             std::to_string(bodySize - 2) + "/" + std::to_string(bodySize) + "\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"",
          "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Retrying URL in # s after try 2 of 4: misplaced Content-Range",
          "Resuming URL from byte " + std::to_string(half)}},
        {"206 of a longer file than the first answer's: retried, then resumed",
         "etag \"v1\" cut 0.5\ncontentrange bytes+" + std::to_string(half) + "-" +
             std::to_string(bodySize) + "/" + std::to_string(bodySize + 1) + " contentlength " +
             std::to_string(bodySize - half + 1) + "\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"",
          "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Retrying URL in # s after try 2 of 4: misplaced Content-Range",
          "Resuming URL from byte " + std::to_string(half)}},
        {"Content-Range with its end before its start: retried, then resumed",
         "etag \"v1\" cut 0.5\ncontentrange bytes+100-50/10\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"",
          "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Retrying URL in # s after try 2 of 4: missing or malformed Content-Range",
          "Resuming URL from byte " + std::to_string(half)}},
        {"Content-Range without end or total: retried, then resumed",
         "etag \"v1\" cut 0.5\ncontentrange bytes+" + std::to_string(half) + "\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"",
          "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Retrying URL in # s after try 2 of 4: missing or malformed Content-Range",
          "Resuming URL from byte " + std::to_string(half)}},
        {"Content-Range with trailing characters: retried, then resumed",
         "etag \"v1\" cut 0.5\ncontentrange bytes+" + std::to_string(half) + "-" +
             std::to_string(bodySize - 1) + "/" + std::to_string(bodySize) + "x\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"",
          "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Retrying URL in # s after try 2 of 4: missing or malformed Content-Range",
          "Resuming URL from byte " + std::to_string(half)}},
        {"206 whose Content-Length is not its range's: retried, then resumed",
         "etag \"v1\" cut 0.5\ncontentlength " + std::to_string(bodySize - half - 1) + "\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"",
          "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut,
          "Retrying URL in # s after try 2 of 4: Content-Length does not match Content-Range",
          "Resuming URL from byte " + std::to_string(half)}},
        {"206 without Content-Length cut short: retried, then resumed where it ended",
         "etag \"v1\" cut 0.5\nnocontentlength cut 0.5\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"",
          "bytes=" + std::to_string(half + (bodySize - half) / 2) + "-\t\"v1\""},
         {retriedCut, "Resuming URL from byte " + std::to_string(half),
          "Retrying URL in # s after try 2 of 4: partial body shorter than its Content-Range",
          "Resuming URL from byte " + std::to_string(half + (bodySize - half) / 2)}},
        {"206 without Content-Length, whole: resumed",
         "etag \"v1\" cut 0.5\nnocontentlength\n",
         false,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\""},
         {retriedCut, "Resuming URL from byte " + std::to_string(half)}},
        {"Content-Length with trailing characters: retried from the start",
         "contentlength 12abc\n",
         false,
         {"\t", "\t"},
         {"Retrying URL in # s after try 1 of 4: malformed Content-Length"}},
        {"Content-Length that is no number, refused by libcurl itself: retried",
         "contentlength abc\n",
         false,
         {"\t", "\t"},
         {"Retrying URL in # s after try 1 of 4: Weird server reply"}},
        {"spliced body unlike the statement: started over once, at once",
         "etag \"v1\" cut 0.5\ncorrupt\n",
         true,
         {"\t", "bytes=" + std::to_string(half) + "-\t\"v1\"", "\t"},
         {retriedCut, "Resuming URL from byte " + std::to_string(half)}},
        {"503 then success",
         "status 503\n",
         false,
         {"\t", "\t"},
         {"Retrying URL in # s after try 1 of 4: HTTP status 503"}},
        {"429 then 408 then success",
         "status 429\nstatus 408\n",
         false,
         {"\t", "\t", "\t"},
         {"Retrying URL in # s after try 1 of 4: HTTP status 429",
          "Retrying URL in # s after try 2 of 4: HTTP status 408"}},
    };
    const std::string body = patterned(bodySize);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Directories and server are new for each row, so the fault lines and the recorded
        // requests start from the beginning.
        const TempDir rowSite;
        const TempDir rowInstall;
        const LoopbackServer rowServer(rowSite.path());
        writeFile(rowSite / "big.7z", body);
        writeFile(rowSite / "big.7z.faults", row.faults);
        const std::string rowUrl = rowServer.url() + "big.7z";
        const fs::path target = rowInstall / "big.7z";
        FetchRules rules;
        if (row.stated)
            rules.expected = ExpectedContent{"Modpak big.7z", bodySize, sha256OfBytes(body)};
        notes.clear();

        // Not wrapped in failureText: every row has to end in success, and an exception fails the
        // test.
        downloader.downloadFile(rowUrl, target, rules);

        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies, 3 MB each, when
        // they differ.
        EXPECT_TRUE(readFile(target) == body) << "the bytes differ";
        EXPECT_FALSE(fs::exists(partOf(target)));
        EXPECT_FALSE(fs::exists(recordOf(target)));
        Lines ranges;
        for (const std::string& line : rowServer.requestRanges()) {
            // Checks the prefix before it is cut off below, since the substr relies on its length.
            ASSERT_EQ(line.rfind(get() + "\t", 0), 0U) << line;
            std::string headers = line.substr(get().size() + 1);
            // A Last-Modified date differs from run to run. When the line ends in " GMT", what
            // follows the tab is replaced, so "bytes=1572866-", a tab and a date become
            // "bytes=1572866-", a tab and "DATE".
            const std::size_t gmt = headers.find(" GMT");
            if (gmt != std::string::npos && headers.size() == gmt + 4)
                headers = headers.substr(0, headers.find('\t') + 1) + "DATE";
            ranges.push_back(headers);
        }
        EXPECT_EQ(ranges, row.ranges);
        Lines expectedNotes;
        // Takes a copy, because replace edits the string in place. Each note has to contain "URL":
        // were it missing, replace would throw out_of_range.
        for (std::string note : row.notes)
            expectedNotes.push_back(note.replace(note.find("URL"), 3, rowUrl));
        EXPECT_EQ(notes, expectedNotes);
    }
}

// What may not pass fails at the first try; what may pass fails after the last one. Either
// way the text is the last try's, the earlier file stays and nothing is left beside it.
TEST_F(ResumeTest, AFailureEndsTheDownloadWithTheLastTrysTextAndLeavesNothingBehind) {
    // Several rows wait for the stall time-out in all four tries, so it is set as short as whole
    // seconds allow.
    downloader.setStallTimeout(std::chrono::seconds(1));
    const struct {
        const char* name;
        std::string path;
        std::string faults;
        std::optional<ExpectedContent> expected;
        std::string failure; // after "Download failed for <url>: ", unless it starts with "!"
        // Four requests mean that all tries were used. The row that is cut and then gets 404 stops
        // at two, because the second failure is not one that may pass.
        std::size_t requests;
        // Usually one less than the requests, as a note is written before each retry. The row
        // spliced twice has four: two retries and two resumptions, while its fresh start in the
        // middle is silent.
        std::size_t notes;
    } rows[] = {
        {"404", "missing.7z", "", std::nullopt, "HTTP response code said error", 1, 0},
        {"403", "big.7z", "status 403\n", std::nullopt, "HTTP response code said error", 1, 0},
        {"503 every time", "big.7z", "status 503\nstatus 503\nstatus 503\nstatus 503\n",
         std::nullopt, "HTTP response code said error", 4, 3},
        {"a stall every time", "stall?bytes=1", "", std::nullopt, "Timeout was reached", 4, 3},
        {"cut, then 404", "big.7z", "cut 0.5\nstatus 404\n", std::nullopt,
         "HTTP response code said error", 2, 1},
        {"a drip under the floor every time", "slow/100000?chunk=250&delay=0.5", "", std::nullopt,
         "Timeout was reached", 4, 3},
        // Each burst lifts the speed measured over the last seconds above the floor, while
        // the pauses between them keep the whole transfer below it.
        {"bursts under the floor every time", "slow/22000?chunk=5500&delay=5.8", "", std::nullopt,
         "Timeout was reached", 4, 3},
        {"a misplaced 206 every time", "big.7z",
         "etag \"v1\" cut 0.5\ncontentrange bytes+0-999/1000\ncontentrange bytes+0-999/1000\n"
         "contentrange bytes+0-999/1000\n",
         std::nullopt, "misplaced Content-Range", 4, 3},
        {"a spliced body unlike the statement twice", "big.7z",
         "etag \"v1\" cut 0.5\ncorrupt\ncut 0.5\ncorrupt\n",
         ExpectedContent{"Modpak big.7z", 1000, sha256OfBytes(patterned(1000))},
         "!Modpak big.7z has SHA-256 " + sha256OfBytes(withByteFlipped(patterned(1000), 500)) +
             ", not its published " + sha256OfBytes(patterned(1000)),
         4, 4},
        {"a size mismatch is not retried", "big.7z", "",
         ExpectedContent{"Modpak big.7z", 10, std::nullopt},
         "!Modpak big.7z is larger than its published size of 10 bytes", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir rowSite;
        const LoopbackServer rowServer(rowSite.path());
        // 1000 bytes cut at 0.5 leave 500, so byte 500 is the first of the resumed part. That is
        // the one the "corrupt" answer flips and the expected digest is computed with.
        writeFile(rowSite / "big.7z", patterned(1000));
        if (!row.faults.empty())
            writeFile(rowSite / "big.7z.faults", row.faults);
        writeFile(destination, "old content");
        notes.clear();
        const std::string rowUrl = rowServer.url() + row.path;
        // A leading "!" marks a text that stands by itself, as the content check's messages do;
        // the others get the usual prefix with the address.
        const std::string expected = row.failure[0] == '!'
                                         ? row.failure.substr(1)
                                         : "Download failed for " + rowUrl + ": " + row.failure;
        EXPECT_EQ(failureText([&] {
                      downloader.downloadFile(rowUrl, destination,
                                              FetchRules{std::nullopt, row.expected});
                  }),
                  expected);
        EXPECT_EQ(rowServer.requests().size(), row.requests);
        // Only the number is compared here; the wording of the notes is covered by the test above.
        EXPECT_EQ(notes.size(), row.notes);
        EXPECT_EQ(readFile(destination), "old content");
        expectNothingLeftBeside();
    }
}

TEST_F(ResumeTest, NotesShowTheUrlWithoutCredentials) {
    publish("body", "status 503\n");
    const std::string withCredentials = "http://user:secret@" + server.url().substr(7) + "big.7z";
    downloader.downloadFile(withCredentials, destination);
    EXPECT_EQ(readFile(destination), "body");
    // The note equals one for the plain address, so both the name and the password are gone.
    EXPECT_EQ(notes, (Lines{"Retrying " + url() + " in # s after try 1 of 4: HTTP status 503"}));
}

// A manifest's size limit counts from the start of the body, not from where the download
// continues: the rest alone would fit.
TEST_F(ResumeTest, TheSizeLimitCountsTheKeptBytes) {
    const std::string body = patterned(1000);
    // The body has 1000 bytes, of which 500 are kept and 500 still to come. Both limits are above
    // the rest alone, so only a count that includes the kept half can tell 999 from 1000.
    for (const std::uintmax_t limit : {std::uintmax_t{999}, std::uintmax_t{1000}}) {
        SCOPED_TRACE(limit);
        publish(body, "etag \"v1\"\n");
        writeFile(partOf(destination), body.substr(0, 500));
        // A complete record: the address and the ETag, each on its own line and each ended by a
        // line feed.
        writeFile(recordOf(destination), url() + "\n\"v1\"\n");
        const std::string failure = failureText([&] {
            downloader.downloadFile(url(), destination, {limit, {}});
        });
        if (limit == 999) {
            EXPECT_EQ(failure,
                      "Download failed for " + url() + ": larger than the limit of 999 bytes");
            // The kept half goes too, although it was there before this download began: continuing
            // it later would run into the same limit.
            expectNothingLeftBeside();
        } else {
            EXPECT_EQ(failure, "(no failure)");
            EXPECT_TRUE(readFile(destination) == body);
        }
        // Shows that the download really continued at byte 500, so the failure at 999 is not that
        // of a body fetched whole. The server is shared by both rounds, hence the last line.
        EXPECT_EQ(server.requestRanges().back(), get() + "\tbytes=500-\t\"v1\"");
    }
}

// What an interrupted run leaves: the first part of the body and the record of its URL and
// validator. The next download continues it only when all of it still holds.
TEST_F(ResumeTest, APartFileLeftByAnInterruptedRunIsContinuedOnlyWhenItsRecordStillHolds) {
    const std::string body = patterned(bodySize);
    const std::string kept = body.substr(0, half);
    enum class Link { none, part, record }; // which of the two is a link to a file elsewhere
    // The rows after the first differ from it in one thing each, so what stops the resumption is
    // clear from the row.
    const struct {
        const char* name;
        std::string part;
        std::string record; // URL stands for the download's URL
        Link link;
        // With "v0" in the record the range is still asked for, since only the server can tell
        // that the validator is out of date. It then answers the same request with the whole body.
        std::string range; // the first request's Range and If-Range
        // Two only where the kept part is as long as the file: its range would start just past the
        // last byte, the server refuses it and a second request fetches everything.
        std::size_t requests;
        bool resumed;
    } rows[] = {
        {"record holds: continued", kept, "URL\n\"v1\"\n", Link::none,
         "bytes=" + std::to_string(half) + "-\t\"v1\"", 1, true},
        {"no record: replaced", kept, "", Link::none, "\t", 1, false},
        {"another URL: replaced", kept, "URL?other\n\"v1\"\n", Link::none, "\t", 1, false},
        {"record cut short: replaced", kept, "URL\n\"v1\"", Link::none, "\t", 1, false},
        {"validator changed on the server: replaced", kept, "URL\n\"v0\"\n", Link::none,
         "bytes=" + std::to_string(half) + "-\t\"v0\"", 1, false},
        {"part as long as the file: the range is refused, replaced", body, "URL\n\"v1\"\n",
         Link::none, "bytes=" + std::to_string(bodySize) + "-\t\"v1\"", 2, false},
        {"part file is a link: replaced, the link's target untouched", kept, "URL\n\"v1\"\n",
         Link::part, "\t", 1, false},
        {"record is a link: replaced", kept, "URL\n\"v1\"\n", Link::record, "\t", 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir rowSite;
        const TempDir rowInstall;
        const TempDir elsewhere;
        const LoopbackServer rowServer(rowSite.path());
        writeFile(rowSite / "big.7z", body);
        writeFile(rowSite / "big.7z.faults", "etag \"v1\"\n");
        const std::string rowUrl = rowServer.url() + "big.7z";
        const fs::path target = rowInstall / "big.7z";
        std::string record = row.record;
        // Replaces the three letters "URL" at the start, so "URL?other" turns into the row's
        // address with "?other" behind it, which no longer equals the one downloaded.
        if (!record.empty())
            record.replace(0, 3, rowUrl);
        for (const auto& [content, place, linked] :
             {std::tuple{row.part, partOf(target), row.link == Link::part},
              std::tuple{record, recordOf(target), row.link == Link::record}}) {
            // Empty content means that the file is not created at all, which is the row without a
            // record.
            if (content.empty())
                continue;
            if (!linked) {
                writeFile(place, content);
                continue;
            }
            // The content behind the link is valid, so if the link were followed the download
            // would continue. Being a link is the one reason left to start over.
            writeFile(elsewhere / place.filename().string(), content);
            fs::create_symlink(elsewhere / place.filename().string(), place);
        }
        notes.clear();

        downloader.downloadFile(rowUrl, target,
                                FetchRules{std::nullopt, ExpectedContent{"Modpak big.7z", bodySize,
                                                                         sha256OfBytes(body)}});

        EXPECT_TRUE(readFile(target) == body) << "the bytes differ";
        // symlink_status, because a link left behind must be noticed even when its target is gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(partOf(target))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(recordOf(target))));
        const Lines ranges = rowServer.requestRanges();
        ASSERT_EQ(ranges.size(), row.requests);
        EXPECT_EQ(ranges.front(), get() + "\t" + row.range);
        // The second request asks for no range and sends no validator: it is a fresh start, not
        // another attempt to continue.
        if (row.requests == 2) {
            EXPECT_EQ(ranges.back(), get() + "\t\t");
        }
        EXPECT_EQ(notes, row.resumed
                             ? Lines{"Resuming " + rowUrl + " from byte " + std::to_string(half)}
                             : Lines{});
        // Holds something only in the two rows with a link. The file there must still have the
        // content it was given, so replacing the link neither wrote to its target nor removed it.
        for (const auto& entry : fs::directory_iterator(elsewhere.path()))
            EXPECT_EQ(readFile(entry.path()),
                      entry.path().filename() == "big.7z.part" ? kept : record)
                << "a link's target changed";
    }
}

// A directory at the part file's or the record's place (whatever left it there) is removed
// with its contents, never through a link inside it, and the download starts over instead of
// failing every run.
TEST_F(ResumeTest, APartFileOrRecordThatIsADirectoryIsRemovedAndTheDownloadStartsOver) {
    const std::string body = patterned(1000);
    const struct {
        const char* name;
        bool partIsDirectory;
        bool recordIsDirectory;
    } rows[] = {
        {"neither is a directory: continued", false, false},
        {"the part file is a directory", true, false},
        {"the record is a directory", false, true},
        {"both are directories", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir elsewhere;
        writeFile(elsewhere / "canary", "untouched");
        for (const auto& [place, isDirectory] :
             {std::pair{partOf(destination), row.partIsDirectory},
              std::pair{recordOf(destination), row.recordIsDirectory}}) {
            if (!isDirectory)
                continue;
            writeFile(place / "inner" / "file", "left here");
            // A removal that followed this link would delete the canary outside.
            fs::create_directory_symlink(elsewhere.path(), place / "inner" / "link");
        }
        // Whatever is not a directory in this row is valid, 400 bytes and a matching record, so
        // the directory alone is what prevents continuing. The first row has neither and proves
        // that these files would otherwise be used.
        if (!row.partIsDirectory)
            writeFile(partOf(destination), body.substr(0, 400));
        if (!row.recordIsDirectory)
            writeFile(recordOf(destination), url() + "\n\"v1\"\n");
        publish(body, "etag \"v1\"\n");
        // The fixture's server serves all four rows, so its earlier requests have to be
        // subtracted.
        const std::size_t before = server.requestRanges().size();

        downloader.downloadFile(url(), destination);

        EXPECT_TRUE(readFile(destination) == body);
        expectNothingLeftBeside();
        EXPECT_EQ(readFile(elsewhere / "canary"), "untouched");
        const Lines ranges = server.requestRanges();
        ASSERT_EQ(ranges.size(), before + 1);
        EXPECT_EQ(ranges.back(),
                  get() + (row.partIsDirectory || row.recordIsDirectory ? "\t\t"
                                                                        : "\tbytes=400-\t\"v1\""));
        // Clears the place, so that the next row cannot pass on this row's file.
        fs::remove(destination);
    }
}

// The kept bytes are read and checked with the new ones, so a partial damaged while the
// updater was not running is never put in place; without a digest, only the size is checked.
TEST_F(ResumeTest, KeptBytesAreCheckedWithTheRestSoADamagedPartialIsNeverPromoted) {
    const std::string body = patterned(bodySize);
    std::string damaged = body.substr(0, half);
    // One flipped bit at index 524,288, well inside the kept half. The length stays right, so only
    // the digest of the whole body can reveal it.
    damaged[half / 3] = static_cast<char>(damaged[half / 3] ^ 0x20);
    publish(body, "etag \"v1\"\n");
    writeFile(destination, "old content");
    writeFile(partOf(destination), damaged);
    writeFile(recordOf(destination), url() + "\n\"v1\"\n");
    // The damaged bytes are found only once the whole body has been checked: the download
    // then starts over once, whole, and never puts the damaged file in place.
    downloader.downloadFile(
        url(), destination,
        FetchRules{std::nullopt, ExpectedContent{"Modpak big.7z", bodySize, sha256OfBytes(body)}});
    // The first request continues at the kept half, and the second fetches everything with no
    // range. A third would mean that the fresh start was repeated.
    EXPECT_EQ(server.requestRanges(),
              (Lines{get() + "\tbytes=" + std::to_string(half) + "-\t\"v1\"", get() + "\t\t"}));
    EXPECT_EQ(readFile(destination), body);
    expectNothingLeftBeside();
}

// A stated size says how much is to come before any request; the server's length says it
// once the headers arrive. Either way the disk keeps its reserve and nothing is written.
TEST(DownloadDiskGuard, ADownloadThatWouldEatIntoTheReserveIsRefusedBeforeItsBody) {
    const SmallFileSystem small(300);
    // Where mounting is not permitted the test is skipped and does not count as failed.
    if (!small.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    const TempDir site;
    const LoopbackServer server(site.path());
    const Downloader downloader;
    // Taken once, before any download, and used for all expected texts. The loop therefore has to
    // leave the file system as empty as it found it.
    const std::uintmax_t free = small.freeBytes();
    const std::uintmax_t reserve = small.reserveBytes();
    writeFile(site / "small.7z", "fits");
    // Sparse: the server's length is large while the test's disk holds nothing of it.
    writeFile(site / "huge.7z", "");
    // As large as all the free space, so the file alone would just fit and only the reserve makes
    // it too much.
    fs::resize_file(site / "huge.7z", free);
    // Free space is rounded down to whole megabytes. The amount needed is rounded up by adding
    // 999999 before dividing, so one byte above 200 MB is shown as 201.
    const std::string freeText =
        std::to_string(free / 1000000) + " MB free on " + small.path().string();
    // It would leave half the reserve free.
    const std::uintmax_t stated = free - reserve / 2;
    const std::string counting = " MB needed, counting 4 MB kept free, and ";
    const struct {
        const char* name;
        std::string file;
        std::optional<ExpectedContent> expected;
        std::string failure;
        // Zero for the stated size, which is judged before the server is asked. The server's own
        // length needs one request, whose headers carry it.
        std::size_t requests;
    } rows[] = {
        {"stated size", "small.7z", ExpectedContent{"Modpak small.7z", stated, std::nullopt},
         "Not enough disk space for Modpak small.7z: " +
             std::to_string((stated + reserve + 999999) / 1000000) + counting + freeText,
         0},
        {"server's length", "huge.7z", std::nullopt,
         "Not enough disk space for huge.7z: " +
             std::to_string((free + reserve + 999999) / 1000000) + counting + freeText,
         1},
        {"fits: the control", "small.7z", std::nullopt, "(no failure)", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = server.requests().size();
        const fs::path destination = small.path() / row.file;
        EXPECT_EQ(failureText([&] {
                      downloader.downloadFile(server.url() + row.file, destination,
                                              FetchRules{std::nullopt, row.expected});
                  }),
                  row.failure);
        EXPECT_EQ(server.requests().size() - before, row.requests);
        std::vector<std::string> left;
        // Lists whatever lies on the small file system, so a part file or a resume record under
        // any name would be found.
        for (const auto& entry : fs::directory_iterator(small.path()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left,
                  row.requests == 1 && row.failure == "(no failure)" ? Lines{"small.7z"} : Lines{});
        // Frees the space again for the next row; when the file is not there, remove does nothing.
        fs::remove(small.path() / "small.7z");
    }
}

// A body of unknown length (no stated size, no Content-Length) cannot be checked up front:
// the reserve is made sure of as it arrives, a megabyte at a time.
TEST(DownloadDiskGuard, ABodyOfUnknownLengthKeepsTheReserveAsItArrives) {
    // 4 MiB: about 4 MB beside a reserve of 0.04 MB.
    const SmallFileSystem small(4);
    if (!small.mounted())
        GTEST_SKIP() << "this machine does not let the test mount a file system";
    const TempDir site;
    const LoopbackServer server(site.path());
    const Downloader downloader;
    // 1.5 MB is more than one step of a megabyte, so the space is checked again while this body
    // arrives, and it still has to pass.
    writeFile(site / "small.7z", std::string(std::size_t{1500} * 1000, 's'));
    writeFile(site / "small.7z.faults", "nocontentlength\n");
    const struct {
        const char* name;
        std::string path;
        // The megabytes left when the transfer stops vary a little, so that digit is left open.
        // The other numbers are fixed by rounding up: a reserve of 0.04 MB shows as 1, and the
        // next megabyte together with it as 2.
        std::string failureShape; // '#' for any digit
    } rows[] = {
        {"a body that fits", "small.7z", "(no failure)"},
        {"a body without end", "endless",
         "Not enough disk space for endless: 2 MB needed, counting 1 MB kept free, and # MB "
         "free on " +
             small.path().string()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path destination = small.path() / row.path;
        const std::string failure =
            failureText([&] { downloader.downloadFile(server.url() + row.path, destination); });
        EXPECT_TRUE(hasShape(failure, row.failureShape)) << failure;
        Lines left;
        for (const auto& entry : fs::directory_iterator(small.path()))
            left.push_back(entry.path().filename().string());
        // The endless body had already filled most of the disk when it was stopped, so this also
        // shows that its part file was removed again.
        EXPECT_EQ(left, row.path == "small.7z" ? Lines{"small.7z"} : Lines{});
        fs::remove(destination);
    }
    // One request for each row: running out of space is not retried, as waiting would not free
    // any.
    EXPECT_EQ(server.requests().size(), 2U);
}

} // namespace
} // namespace zorva::test
