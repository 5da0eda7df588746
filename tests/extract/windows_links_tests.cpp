// Links inside the installation that lead outside it, as Windows and Wine show them: a
// symbolic link or a junction a player made, and under Wine a link of the Linux host. None
// is written through, removed through or replaced: the file list leaves it, an archive entry
// at it or below it is blocked, a modpak name at it or below it is blocked. A plain folder of
// the same name is the harmless twin, acted on as usual.
#include "apply.h"
#include "extract.h"
#include "hostile_archives.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <functional>
#include <vector>

namespace zorva::test {
namespace {

// The reparse data of a junction: the target in the system's "\??\" form, then as printed.
struct MountPointData {
    DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    WORD dataLength = 0;
    WORD reserved = 0;
    WORD substituteOffset = 0;
    WORD substituteLength = 0;
    WORD printOffset = 0;
    WORD printLength = 0;
    WCHAR names[1024] = {};
};

bool makeJunction(const fs::path& target, const fs::path& link) {
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).native();
    const std::wstring printed = fs::absolute(target).native();
    MountPointData data;
    data.substituteLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    data.printOffset = static_cast<WORD>(data.substituteLength + sizeof(WCHAR));
    data.printLength = static_cast<WORD>(printed.size() * sizeof(WCHAR));
    std::memcpy(data.names, substitute.c_str(), data.substituteLength);
    std::memcpy(reinterpret_cast<char*>(data.names) + data.printOffset, printed.c_str(),
                data.printLength);
    data.dataLength =
        static_cast<WORD>(4 * sizeof(WORD) + data.printOffset + data.printLength + sizeof(WCHAR));
    const HANDLE handle =
        CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &data, data.dataLength + 8,
                                      nullptr, 0, &returned, nullptr);
    (void)CloseHandle(handle);
    if (!made)
        (void)RemoveDirectoryW(link.c_str());
    return made != 0;
}

bool makeWindowsSymbolicLink(const fs::path& target, const fs::path& link) {
    const DWORD kind = fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // Some systems report success without making the link; only one that stands counts.
    return CreateSymbolicLinkW(link.c_str(), fs::absolute(target).c_str(),
                               kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
           GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeHostLink(const fs::path& target, const fs::path& link) {
    makeHostSymbolicLink(fs::absolute(target), link);
    return true;
}

struct LinkMaker {
    const char* what;
    std::function<bool(const fs::path& target, const fs::path& link)> make;
    bool linksFiles;
};

const LinkMaker linkMakers[] = {
    {"host symbolic link", makeHostLink, true},
    {"Windows symbolic link", makeWindowsSymbolicLink, true},
    {"junction", makeJunction, false},
};

// temp/{root/, outside/{canary.txt}}; root/way leads to outside (a link, or a plain folder).
struct Installation {
    TempDir temp;
    fs::path root = temp / "root";
    fs::path outside = temp / "outside";
    fs::path archive = temp / "modpak.7z";

    Installation() {
        fs::create_directories(root);
        writeFile(outside / "canary.txt", "canary");
    }
    ~Installation() { removeHostTree(temp.path()); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
    std::vector<std::string> outsideTree() const { return treeOf(outside); }
};

std::string extractionFailure(const Installation& at, const std::vector<ArchiveItem>& items) {
    writeArchive(at.archive, items);
    return failureText([&] { extractArchive(at.archive, at.root); });
}

void removeListed(const Installation& at, const std::vector<FileEntry>& entries) {
    UpdatePlan plan;
    plan.fileEntries = entries;
    removeModPakFiles(plan, at.root, 1);
}

const std::vector<std::string> untouched{"canary.txt = canary"};

class WindowsLinks : public testing::TestWithParam<LinkMaker> {
protected:
    // A link at root/<name> to `target`, or the test is skipped where the system makes none.
    void link(const fs::path& target, const fs::path& at) {
        if (!GetParam().make(target, at))
            GTEST_SKIP() << "this system makes no " << GetParam().what;
    }
};

TEST_P(WindowsLinks, AFolderLinkLeadingOutsideIsNeitherWrittenNorRemovedThrough) {
    const Installation at;
    link(at.outside, at.root / "way");
    if (IsSkipped())
        return;
    EXPECT_EQ(extractionFailure(at, {fileItem("way/new.txt", "evil")}),
              blocked((at.root / "way/new.txt").string()));
    EXPECT_EQ(extractionFailure(at, {fileItem("way", "evil")}),
              blocked((at.root / "way").string()));
    EXPECT_EQ(extractionFailure(at, {directoryItem("way")}), blocked((at.root / "way/").string()));
    for (const std::string name : {"way/evil.pak", "way"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureText([&] { (void)modPakDestination(name, at.root); }),
                  "Blocked modpak outside installation root: " + name);
    }
    removeListed(at, {{1, "way", true}, {1, "way/canary.txt", false}, {1, "way", false}});
    EXPECT_EQ(at.outsideTree(), untouched);
    EXPECT_TRUE(fs::exists(at.root / "way" / "canary.txt"));
}

TEST_P(WindowsLinks, AFileLinkLeadingOutsideIsNeitherReplacedNorRemoved) {
    if (!GetParam().linksFiles)
        GTEST_SKIP() << "a " << GetParam().what << " leads only to a folder";
    const Installation at;
    link(at.outside / "canary.txt", at.root / "game.dll");
    if (IsSkipped())
        return;
    EXPECT_EQ(extractionFailure(at, {fileItem("game.dll", "evil")}),
              blocked((at.root / "game.dll").string()));
    EXPECT_EQ(failureText([&] { (void)modPakDestination("game.dll", at.root); }),
              "Blocked modpak outside installation root: game.dll");
    removeListed(at, {{1, "game.dll", false}, {1, "game.dll", true}});
    EXPECT_EQ(at.outsideTree(), untouched);
}

// 0: a link of the host, 1: a Windows symbolic link, 2: a junction.
INSTANTIATE_TEST_SUITE_P(Made, WindowsLinks, testing::ValuesIn(linkMakers));

// The twin: a plain folder where the link stood is written, named and removed as usual.
TEST(WindowsLinksTwin, APlainFolderIsWrittenNamedAndRemoved) {
    const Installation at;
    fs::create_directories(at.root / "way");
    writeFile(at.root / "game.dll", "old");
    EXPECT_EQ(extractionFailure(at, {fileItem("way/new.txt", "new"), fileItem("game.dll", "new")}),
              "(no failure)");
    EXPECT_EQ(treeOf(at.root),
              (std::vector<std::string>{"game.dll = new", "way <dir>", "way/new.txt = new"}));
    EXPECT_EQ(modPakDestination("way/evil.pak", at.root), at.root / "way" / "evil.pak");
    removeListed(at, {{1, "way", true}, {1, "game.dll", false}});
    EXPECT_TRUE(fs::is_empty(at.root));
    EXPECT_EQ(at.outsideTree(), untouched);
}

} // namespace
} // namespace zorva::test
