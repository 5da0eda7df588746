#pragma once
// Windows only: the owner of a kernel handle, closed when the owner goes, for the platform
// files of every library that opens one.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace zorva {

struct HandleClose {
    void operator()(HANDLE handle) const { (void)CloseHandle(handle); }
};
using HandleOwner = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

// What CreateFileW returned, owned: empty when it failed (INVALID_HANDLE_VALUE).
inline HandleOwner ownedFileHandle(HANDLE handle) {
    return HandleOwner(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

} // namespace zorva
