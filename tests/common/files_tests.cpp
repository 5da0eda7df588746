// The shared file primitives on POSIX: the stream and descriptor owners, the flush and the
// close that report a lost write, quiet removal and the wording of a file not handled.
#include "descriptor_posix.h"
#include "files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <utility>

namespace zorva {
namespace {

bool isOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(FileFailure, SaysWhatCouldNotBeDoneToWhichFile) {
    EXPECT_STREQ(fileFailure("write", "/root/zorvaconfig.json").what(),
                 "Unable to write file: /root/zorvaconfig.json");
    EXPECT_STREQ(fileFailure("create", "/root/a b.7z.part").what(),
                 "Unable to create file: /root/a b.7z.part");
}

// /dev/full takes the buffered bytes and fails when they are written out, as a full disk does.
TEST(FlushAndClose, TellALostWriteFromAKeptOne) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "this machine has no /dev/full";
    test::TempDir dir;
    const struct {
        fs::path path;
        bool kept;
    } rows[] = {{dir / "kept.bin", true}, {"/dev/full", false}};
    for (const auto& row : rows) {
        const FileOwner flushed = openNativeFile(row.path, "wb");
        FileOwner closed = openNativeFile(row.path, "ab");
        ASSERT_TRUE(flushed && closed) << row.path;
        ASSERT_GE(std::fputs("flushed ", flushed.get()), 0);
        EXPECT_EQ(flushStreamToDisk(flushed.get()), row.kept) << row.path;
        ASSERT_GE(std::fputs("closed", closed.get()), 0);
        EXPECT_EQ(closeFile(std::move(closed)), row.kept) << row.path;
    }
    EXPECT_EQ(test::readFile(dir / "kept.bin"), "flushed closed");
}

// The moved-from owner must not close the number again: by then it may name another file.
TEST(Descriptor, ClosesOnceWhenItsLastOwnerGoes) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int reopened = -1;
    {
        Descriptor first(fd);
        {
            const Descriptor second(std::move(first));
            EXPECT_TRUE(isOpenDescriptor(fd));
        }
        EXPECT_FALSE(isOpenDescriptor(fd));
        reopened = open("/dev/null", O_RDONLY | O_CLOEXEC); // the lowest free number: fd's
        ASSERT_EQ(reopened, fd);
    }
    EXPECT_TRUE(isOpenDescriptor(reopened));
    (void)close(reopened);
}

TEST(RemoveQuietly, RemovesAFileOrALinkAndPassesOverWhatItCannot) {
    test::TempDir dir;
    test::writeFile(dir / "target", "kept");
    test::writeFile(dir / "file", "x");
    fs::create_symlink("target", dir / "link");
    fs::create_directories(dir / "folder" / "inside");
    for (const char* name : {"file", "link", "missing", "folder"})
        EXPECT_NO_THROW(removeQuietly(dir / name)) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "file")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(test::readFile(dir / "target"), "kept");
    EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));
}

} // namespace
} // namespace zorva
