// Windows: the file is opened as itself (a reparse point is not followed) and shared with no
// one, which fails while another program holds it open.
#include "freed_space.h"
#include "windows_handle.h"

#include <windows.h>

namespace zorva {
namespace {

HandleOwner openAlone(const fs::path& file) {
    return ownedFileHandle(CreateFileW(file.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

} // namespace

std::uintmax_t bytesFreedByRemoving(const fs::path& file) noexcept {
    const HandleOwner handle = openAlone(file);
    FILE_ATTRIBUTE_TAG_INFO kind{};
    FILE_STANDARD_INFO standard{};
    if (!handle ||
        !GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &kind, sizeof kind) ||
        !GetFileInformationByHandleEx(handle.get(), FileStandardInfo, &standard, sizeof standard))
        return 0;
    const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((kind.FileAttributes & notPlain) != 0 || standard.NumberOfLinks != 1 ||
        standard.DeletePending || standard.AllocationSize.QuadPart < 0)
        return 0;
    // The clusters it holds, not its length: a sparse or compressed file gives back less.
    return static_cast<std::uintmax_t>(standard.AllocationSize.QuadPart);
}

} // namespace zorva
