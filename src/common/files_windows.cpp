// Windows: paths are wide, and so is the opener, so that a name outside the code page opens.
#include "files.h"
#include "links.h"
#include "windows_handle.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <limits>
#include <string>
#include <sys/stat.h>

namespace zorva {
namespace {

bool fitsAnOffset(std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(std::numeric_limits<__int64>::max());
}

// What the system says while another program has the file open; a directory in the way says
// the same, and never stops being one.
bool isHeldForAMoment(DWORD error, const fs::path& target) {
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
        error != ERROR_LOCK_VIOLATION)
        return false;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

FileOwner openNativeFile(const fs::path& path, const char* mode) {
    const std::string narrowMode(mode);
    const std::wstring wideMode(narrowMode.begin(), narrowMode.end());
    return FileOwner(_wfopen(path.c_str(), wideMode.c_str()));
}

// Windows file systems hold no pipes or devices under ordinary names; a directory or a
// device name such as CON is still refused.
FileOwner openRegularFileForReading(const fs::path& path) {
    FileOwner file = openNativeFile(path, "rb");
    struct _stat64 status {};
    if (file && (_fstat64(_fileno(file.get()), &status) != 0 || (status.st_mode & _S_IFREG) == 0))
        file.reset();
    return file;
}

// Opened with its reparse point, never what it leads to; Wine shows the host's links otherwise,
// and those are asked of the name.
FileOwner openFileItselfForReading(const fs::path& path) {
    HandleOwner opened = ownedFileHandle(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!opened || GetFileInformationByHandle(opened.get(), &information) == 0 ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        GetFileType(opened.get()) != FILE_TYPE_DISK || isLink(path))
        return FileOwner();
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(opened.get()), _O_RDONLY | _O_BINARY);
    if (descriptor < 0)
        return FileOwner();
    (void)opened.release();
    FileOwner stream(_fdopen(descriptor, "rb"));
    if (!stream)
        (void)_close(descriptor);
    return stream;
}

bool seekFile(std::FILE* file, std::uint64_t offset) {
    return fitsAnOffset(offset) && _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool cutFile(std::FILE* file, std::uint64_t size) {
    return fitsAnOffset(size) && std::fflush(file) == 0 &&
           _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0;
}

bool flushStreamToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool replaceFile(const fs::path& replacement, const fs::path& target) {
    constexpr int attempts = 40;
    constexpr DWORD pauseMilliseconds = 50;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
            return true;
        if (attempt == attempts || !isHeldForAMoment(GetLastError(), target))
            return false;
        Sleep(pauseMilliseconds);
    }
}

} // namespace zorva
