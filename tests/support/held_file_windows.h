#pragma once
// Windows only: a file held open as another program holds one, for as long as its owner lives.

#include "common.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

namespace zorva::test {

struct HandleCloser {
    void operator()(HANDLE handle) const { (void)CloseHandle(handle); }
};
using HandleOwner = std::unique_ptr<void, HandleCloser>;

// The file opened for reading; others may open it only as `sharing` (FILE_SHARE_...) lets them.
inline HandleOwner holdFile(const fs::path& path, DWORD sharing) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot hold " + path.string());
    return HandleOwner(handle);
}

} // namespace zorva::test
