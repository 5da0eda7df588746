// Windows: paths are wide, and so is the opener, so that a name outside the code page opens.
#include "files.h"

#include <io.h>
#include <string>
#include <sys/stat.h>

namespace zorva {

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

bool flushStreamToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

} // namespace zorva
