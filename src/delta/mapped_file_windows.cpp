// Windows: a view of a file mapping; the file and the mapping handles can be closed once the
// view is made, which keeps the mapping alive until it is unmapped.
#include "mapped_file.h"
#include "windows_handle.h"

#include <limits>

namespace zorva {

// Others may read the base while it is mapped, but not change it.
MappedFile::MappedFile(const fs::path& path) {
    const HandleOwner file =
        ownedFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size))
        throw fileFailure("open", path);
    if (size.QuadPart == 0)
        return;
    const auto bytesInFile = static_cast<std::uint64_t>(size.QuadPart);
    if (bytesInFile > std::numeric_limits<std::size_t>::max())
        throw fileFailure("map", path);
    const HandleOwner mapping(
        CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    const void* view = mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr)
        throw fileFailure("map", path);
    bytes = static_cast<const unsigned char*>(view);
    length = bytesInFile;
}

MappedFile::~MappedFile() {
    if (bytes != nullptr)
        (void)UnmapViewOfFile(bytes);
}

} // namespace zorva
