#include "append_only_file.h"
#include "windows_handle.h"

#include <windows.h>

#include <utility>

namespace zorva {

struct AppendOnlyFile::Native {
    HandleOwner handle;
};

namespace {

// Symbolic links and junctions are reparse points; a file of more than one name could be
// reached from outside the installation root.
bool isPlainFile(const BY_HANDLE_FILE_INFORMATION& information) {
    const DWORD notPlain =
        FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    return (information.dwFileAttributes & notPlain) == 0 && information.nNumberOfLinks <= 1;
}

// Judged before opening, so that a reparse point is never opened at all.
AppendOnlyFile::Opening judgeWhatStandsThere(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return AppendOnlyFile::Opening::opened;
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return AppendOnlyFile::Opening::refused;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return AppendOnlyFile::Opening::unavailable;
    return AppendOnlyFile::Opening::opened;
}

} // namespace

AppendOnlyFile::AppendOnlyFile() = default;
AppendOnlyFile::~AppendOnlyFile() = default;

AppendOnlyFile::Opening AppendOnlyFile::open(const fs::path& path) {
    close();
    const Opening judged = judgeWhatStandsThere(path);
    if (judged != Opening::opened)
        return judged;
    // Append access alone makes every write land at the end, whoever else writes the file;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link put there since the look, not its target.
    HandleOwner handle = ownedFileHandle(
        CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle)
        return Opening::unavailable;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.get(), &information))
        return Opening::unavailable;
    if (!isPlainFile(information) || GetFileType(handle.get()) != FILE_TYPE_DISK)
        return Opening::refused;
    native = std::make_unique<Native>(Native{std::move(handle)});
    return Opening::opened;
}

void AppendOnlyFile::close() { native.reset(); }

bool AppendOnlyFile::isOpen() const { return native != nullptr; }

std::uintmax_t AppendOnlyFile::size() const {
    LARGE_INTEGER size{};
    if (!native || !GetFileSizeEx(native->handle.get(), &size))
        return 0;
    return static_cast<std::uintmax_t>(size.QuadPart);
}

bool AppendOnlyFile::append(const std::string& bytes) {
    if (!native || bytes.size() > MAXDWORD)
        return false;
    DWORD written = 0;
    return WriteFile(native->handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
}

} // namespace zorva
