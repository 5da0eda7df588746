// What may stand at the log's place: the log is written only to a regular file of one name,
// never through a link, and nothing there can hold a run.
#include "runlog.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace zorva {
namespace {

using Opening = RunLog::Opening;

// Keeps a named pipe open for reading, without blocking, so that a writer could open it.
class PipeReader {
public:
    explicit PipeReader(const fs::path& pipe)
        : descriptor(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK)) {}
    ~PipeReader() {
        if (descriptor >= 0)
            (void)::close(descriptor);
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Whatever was written into the pipe so far.
    std::string received() const {
        std::string bytes;
        char buffer[4096];
        for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(count));
        return bytes;
    }

    int descriptor;
};

TEST(LogPlace, OnlyARegularFileOfOneNameIsWrittenAndNothingThereWaits) {
    const struct {
        const char* name;
        std::function<void(const fs::path& log, const fs::path& outside)> prepare;
        Opening expected;
        bool written; // the note lands in the log's file
    } rows[] = {
        {"nothing there", [](const fs::path&, const fs::path&) {}, Opening::opened, true},
        {"a regular file",
         [](const fs::path& log, const fs::path&) { test::writeFile(log, "x\n"); }, Opening::opened,
         true},
        {"a folder", [](const fs::path& log, const fs::path&) { fs::create_directory(log); },
         Opening::unavailable, false},
        {"a link to a file outside",
         [](const fs::path& log, const fs::path& outside) { fs::create_symlink(outside, log); },
         Opening::refused, false},
        {"a dangling link",
         [](const fs::path& log, const fs::path& outside) {
             fs::create_symlink(outside.parent_path() / "created.log", log);
         },
         Opening::refused, false},
        {"a hard link to a file outside",
         [](const fs::path& log, const fs::path& outside) { fs::create_hard_link(outside, log); },
         Opening::refused, false},
        {"a named pipe without a reader",
         [](const fs::path& log, const fs::path&) { ASSERT_TRUE(test::makePipe(log)); },
         Opening::refused, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const fs::path log = dir / "root" / "zorvaupdater.log";
        const fs::path outside = dir / "outside" / "secret.txt";
        fs::create_directories(log.parent_path());
        test::writeFile(outside, "root only\n");
        row.prepare(log, outside);

        RunLog runLog;
        EXPECT_EQ(runLog.open(log), row.expected);
        runLog.note("a line");

        EXPECT_EQ(test::readFile(outside), "root only\n");
        EXPECT_FALSE(fs::exists(dir / "outside" / "created.log"));
        const bool regular = fs::is_regular_file(fs::symlink_status(log));
        EXPECT_EQ(regular && test::readFile(log).find("a line\n") != std::string::npos,
                  row.written);
    }
}

TEST(LogPlace, APipeWithAReaderIsNotWrittenEither) {
    test::TempDir dir;
    const fs::path log = dir / "zorvaupdater.log";
    ASSERT_TRUE(test::makePipe(log));
    const PipeReader reader(log);
    ASSERT_GE(reader.descriptor, 0);
    RunLog runLog;
    EXPECT_EQ(runLog.open(log), Opening::refused);
    runLog.note("a line");
    EXPECT_EQ(reader.received(), "");
}

} // namespace
} // namespace zorva
