// Windows: each file the modpak wrote is opened for writing and flushed; the file system's
// journal keeps the directory entries.
#include "extract.h"
#include "windows_handle.h"
#include "write_back.h"

#include <windows.h>

namespace zorva {
namespace {

HandleOwner openForFlushing(const fs::path& file) {
    return ownedFileHandle(CreateFileW(file.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

std::error_code flushFile(const fs::path& file) {
    HandleOwner handle = openForFlushing(file);
    if (!handle) {
        const DWORD error = GetLastError();
        // A later entry of the same archive may have replaced or removed the file.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        // The archive may restore a file read-only; writing is needed only to flush it.
        const DWORD attributes = GetFileAttributesW(file.c_str());
        if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_READONLY) == 0)
            return {static_cast<int>(error), std::system_category()};
        if (!SetFileAttributesW(file.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
            return lastError();
        handle = openForFlushing(file);
        const std::error_code opened = handle ? std::error_code() : lastError();
        (void)SetFileAttributesW(file.c_str(), attributes);
        if (opened)
            return opened;
    }
    return FlushFileBuffers(handle.get()) ? std::error_code() : lastError();
}

} // namespace

std::error_code flushToDisk(const fs::path&, const std::vector<fs::path>& writtenFiles) {
    for (const fs::path& file : writtenFiles)
        if (const std::error_code error = flushFile(file))
            return error;
    return {};
}

// The flush opens and flushes each file anyway; an earlier start would open each one twice.
void startWritingBack(const fs::path&) noexcept {}

} // namespace zorva
