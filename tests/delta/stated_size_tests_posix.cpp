// The result written into a pipe that the test reads, so that every byte a refused rebuild
// wrote is seen, even those that its clean-up would remove from a file.
#include "delta.h"
#include "delta_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace zorva {
namespace {

// The bytes `rebuild` wrote to the pipe at `result`, which the test holds open for reading
// with room for a megabyte, so that no write waits.
std::string bytesWrittenTo(const fs::path& result, const std::function<void()>& rebuild) {
    if (!test::makePipe(result))
        return "(no pipe)";
    const int reader = open(result.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader < 0 || fcntl(reader, F_SETPIPE_SZ, 1 << 20) < 0)
        return "(no pipe)";
    rebuild();
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    (void)close(reader);
    return bytes;
}

TEST(DeltaStatedSize, NothingPastTheStatedSizeIsEverWritten) {
    const test::TempDir dir;
    const std::string block = test::randomBytes(100000, 11);
    struct Case {
        std::string frame;
        std::uint64_t statedSize;
        std::size_t most; // that may be written before the refusal
        std::string message;
    };
    const std::vector<Case> cases = {
        {test::storedFrame(17, 600000, block, 6), 599999, 0,
         "Damaged delta of w: segment 1 would give more than the stated 599,999 bytes"},
        {test::storedFrame(17, 600000, block, 8), 600000, 600000,
         "Damaged delta of w: segment 1 gives more bytes than it states"},
    };
    for (const Case& c : cases) {
        const std::string packed = test::segment(0, 0, c.frame);
        test::writeFile(dir / "pack", packed);
        const DeltaRow row{"w", DeltaKind::Whole, {}, {c.statedSize, std::string(64, '0')},
                           0,   packed.size()};
        std::string failure;
        const std::string written = bytesWrittenTo(dir / "result", [&] {
            failure = test::failureText(
                [&] { (void)rebuildFile(row, dir / "pack", {}, dir / "result"); });
        });
        EXPECT_EQ(failure, c.message);
        EXPECT_LE(written.size(), c.most) << c.message;
        EXPECT_FALSE(fs::exists(dir / "result"));
    }
}

} // namespace
} // namespace zorva
