// The run log's lines, its rotation at the size bound, and the credentials it never writes.
#include "runlog.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace zorva {
namespace {

TEST(WithoutCredentials, LeavesOutTheUserInformationOfEveryAddress) {
    const struct {
        std::string text;
        std::string expected;
    } rows[] = {
        {"Download failed for http://player:secret@example.org/zorvafile.json: Couldn't connect",
         "Download failed for http://example.org/zorvafile.json: Couldn't connect"},
        {"https://u:p%40ss@h.example:8080/x?to=a@b#c@d", "https://h.example:8080/x?to=a@b#c@d"},
        {"ftp://a:b@c@host/", "ftp://host/"},
        {"http://user@host", "http://host"},
        {"http://a:b@", "http://"},
        {"from \"http://a:b@one/\" and http://c:d@two:81",
         "from \"http://one/\" and http://two:81"},
        {"http://127.0.0.1:8080/base/", "http://127.0.0.1:8080/base/"},
        {"http://host/path@with/an@sign and mail@example.org",
         "http://host/path@with/an@sign and mail@example.org"},
        {"Unable to write file: /home/p@x/zorvamodlocal.json",
         "Unable to write file: /home/p@x/zorvamodlocal.json"},
        {"", ""},
        {"://", "://"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(withoutCredentials(row.text), row.expected) << row.text;
}

// Whatever bytes a password holds but the "/" that ends every authority, none is shown.
TEST(WithoutCredentials, LeavesOutPasswordsThatHoldAnyCharacter) {
    const std::string specials[] = {"\\",   "#",  "?", " ",    "\t",
                                    "\r\n", "\"", "'", "<",    ">",
                                    "@",    ":",  "%", "\xff", std::string(1, '\0')};
    for (const std::string& special : specials) {
        const std::string address = "http://player:se" + special + "cret@example.org/a.7z";
        EXPECT_EQ(withoutCredentials("Download failed for " + address + ": Couldn't connect"),
                  "Download failed for http://example.org/a.7z: Couldn't connect")
            << address;
    }
    std::minstd_rand random(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::string userInformation;
        for (int length = 1 + round % 40; length > 0; --length) {
            const char c = static_cast<char>(byte(random));
            userInformation += c == '/' ? 'x' : c;
        }
        const std::string shown = withoutCredentials("at https://" + userInformation +
                                                     "@host.example:81/x?q=a@b said no");
        ASSERT_EQ(shown, "at https://host.example:81/x?q=a@b said no") << round;
    }
}

TEST(UtcTimeStamp, WritesTheCalendarDateAndTimeInUtc) {
    const struct {
        std::time_t moment;
        const char* expected;
    } rows[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1797399903, "2026-12-16T05:45:03Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {static_cast<std::time_t>(4107542399LL), "2100-02-28T23:59:59Z"},
        {static_cast<std::time_t>(253402300799LL), "9999-12-31T23:59:59Z"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rfc3339Text(row.moment), row.expected) << row.moment;
}

// The notes of a log file, each line checked for its time stamp and stripped of it.
std::vector<std::string> notesIn(const fs::path& file) {
    const std::string stamp = "####-##-##T##:##:##Z ";
    std::vector<std::string> notes;
    for (const std::string& line : test::linesOf(test::readFile(file))) {
        EXPECT_TRUE(test::hasShape(line.substr(0, stamp.size()), stamp)) << line;
        notes.push_back(line.substr(std::min(stamp.size(), line.size())));
    }
    return notes;
}

TEST(RunLog, AppendsOneStampedLinePerNoteWithoutCredentials) {
    test::TempDir dir;
    const fs::path file = dir / "zorvaupdater.log";
    test::writeFile(file, "2026-01-01T00:00:00Z an earlier run\n");
    RunLog log;
    log.note("before the log is opened: nowhere");
    log.open(file);
    log.note("[0/2] Starting");
    log.note("Download failed for http://who:pw@127.0.0.1:9/a.7z: Couldn't connect to server");

    EXPECT_EQ(notesIn(file),
              (std::vector<std::string>{
                  "an earlier run", "[0/2] Starting",
                  "Download failed for http://127.0.0.1:9/a.7z: Couldn't connect to server"}));
}

TEST(RunLog, AFileThatCannotBeOpenedIsPassedOverSilently) {
    test::TempDir dir;
    RunLog log;
    log.open(dir / "missing" / "zorvaupdater.log");
    log.note("goes nowhere");
    fs::create_directory(dir / "a folder.log");
    RunLog onFolder;
    onFolder.open(dir / "a folder.log");
    onFolder.note("goes nowhere either");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_empty(dir / "a folder.log"));
}

// Past the bound, the file moves to ".1" (replacing the older one) and a new one starts: no
// note is lost but those two rotations before, and neither file passes the bound.
TEST(RunLog, RotatesOneOldFileAtTheOneMebibyteBound) {
    test::TempDir dir;
    const fs::path file = dir / "zorvaupdater.log";
    const fs::path older = dir / "zorvaupdater.log.1";
    test::writeFile(older, "a rotated file from long ago\n");
    RunLog log;
    log.open(file);
    const std::string filler(80, 'x');
    const int notes = 30000; // about 3 MiB of lines: two rotations
    for (int number = 0; number < notes; ++number)
        log.note(std::to_string(number) + " " + filler);

    const std::uintmax_t bound = std::uintmax_t{1024} * 1024;
    EXPECT_LE(fs::file_size(file), bound);
    EXPECT_LE(fs::file_size(older), bound);
    const std::size_t lineSize = 21 + 6 + filler.size() + 1;
    EXPECT_GT(fs::file_size(older), bound - lineSize)
        << "rotated only when the next line would not fit";
    const std::vector<std::string> recent = notesIn(file);
    const std::vector<std::string> earlier = notesIn(older);
    ASSERT_FALSE(recent.empty());
    ASSERT_FALSE(earlier.empty());
    EXPECT_EQ(recent.back(), std::to_string(notes - 1) + " " + filler);
    const int firstKept = notes - static_cast<int>(recent.size() + earlier.size());
    EXPECT_GT(firstKept, 0) << "the oldest notes went with the first rotation";
    for (std::size_t at = 0; at < earlier.size(); ++at)
        ASSERT_EQ(earlier[at], std::to_string(firstKept + static_cast<int>(at)) + " " + filler);
    EXPECT_EQ(recent.front(),
              std::to_string(firstKept + static_cast<int>(earlier.size())) + " " + filler);
}

// A note longer than the line bound is cut, with a mark, at a whole UTF-8 character: one
// enormous published name cannot fill the log nor rotate the run's earlier lines away.
TEST(RunLog, CutsALineAtItsBoundAndSaysSo) {
    test::TempDir dir;
    const fs::path file = dir / "zorvaupdater.log";
    RunLog log;
    log.open(file);
    log.note("[0/2] Starting");
    const std::string huge(std::size_t{20} * 1024 * 1024, 'n');
    log.note("Modpak " + huge + " failed");
    const std::string accents = std::string(RunLog::lineBound - 1, 'a') + "\xc3\xa9\xc3\xa9";
    log.note(accents);
    log.note(std::string(RunLog::lineBound, 'b'));

    const std::vector<std::string> notes = notesIn(file);
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0], "[0/2] Starting");
    EXPECT_EQ(notes[1], "Modpak " + huge.substr(0, RunLog::lineBound - 7) + " [cut: " +
                            std::to_string(huge.size() + 14 - RunLog::lineBound) + " more bytes]");
    EXPECT_EQ(notes[2], std::string(RunLog::lineBound - 1, 'a') + " [cut: 4 more bytes]");
    EXPECT_EQ(notes[3], std::string(RunLog::lineBound, 'b'));
    EXPECT_FALSE(fs::exists(dir / "zorvaupdater.log.1"));
}

// A log another run left nearly full is rotated by the first line that would pass the bound.
TEST(RunLog, CountsWhatAnEarlierRunLeftInTheFile) {
    test::TempDir dir;
    const fs::path file = dir / "zorvaupdater.log";
    const std::string earlier(RunLog::defaultSizeBound - 10, 'e');
    test::writeFile(file, earlier);
    RunLog log;
    log.open(file);
    log.note("this run");
    EXPECT_EQ(test::readFile(dir / "zorvaupdater.log.1"), earlier);
    EXPECT_EQ(notesIn(file), (std::vector<std::string>{"this run"}));
}

} // namespace
} // namespace zorva
