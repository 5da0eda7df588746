// Windows: the C++ library there sees no reparse points and resolves no links, so the system
// is asked. A name is a link when it is a reparse point that names another place, or when the
// object it opens lies elsewhere than the name says: that is how Wine shows the host's links.
#include "links.h"
#include "windows_handle.h"

#include <optional>
#include <string>
#include <system_error>

namespace zorva {
namespace {

// Opened for its attributes only, which no other program's sharing mode refuses.
HandleOwner openForAttributes(const fs::path& path, DWORD flags) {
    return ownedFileHandle(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

// The system's "\\?\C:\..." and "\\?\UNC\server\..." written as the ordinary forms, which the
// paths the updater joins are in.
std::wstring withoutExtendedPrefix(std::wstring text) {
    const std::wstring unc = L"\\\\?\\UNC\\";
    const std::wstring extended = L"\\\\?\\";
    if (text.compare(0, unc.size(), unc) == 0)
        return L"\\\\" + text.substr(unc.size());
    if (text.compare(0, extended.size(), extended) == 0)
        return text.substr(extended.size());
    return text;
}

// Where the object the path opens really is, every link on the way followed. Empty, with the
// system's error left for the caller, when it cannot be opened.
std::optional<fs::path> finalPathOf(const fs::path& path) {
    const HandleOwner handle = openForAttributes(path, 0);
    if (!handle)
        return std::nullopt;
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    // Asked with a buffer too small, the system tells the size it needs; some systems leave
    // out the terminating null, so the size is asked again until the name fits.
    std::wstring text;
    DWORD length = GetFinalPathNameByHandleW(handle.get(), nullptr, 0, flags);
    while (length != 0 && length >= text.size()) {
        text.assign(length + 1, L'\0');
        length = GetFinalPathNameByHandleW(handle.get(), text.data(),
                                           static_cast<DWORD>(text.size()), flags);
    }
    if (length == 0)
        return std::nullopt;
    text.resize(length);
    return fs::path(withoutExtendedPrefix(text));
}

bool isNamingReparsePoint(const fs::path& path) {
    const HandleOwner handle = openForAttributes(path, FILE_FLAG_OPEN_REPARSE_POINT);
    FILE_ATTRIBUTE_TAG_INFO information{};
    return handle &&
           GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &information,
                                        sizeof information) != 0 &&
           (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           IsReparseTagNameSurrogate(information.ReparseTag);
}

bool sameNameIgnoringCase(const fs::path& one, const fs::path& other) {
    const std::wstring& a = one.native();
    const std::wstring& b = other.native();
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The name leads elsewhere when what it opens is not in its own folder under its own name.
bool isResolvedElsewhere(const fs::path& path) {
    fs::path itself = path.lexically_normal();
    if (!itself.has_filename())
        itself = itself.parent_path();
    const fs::path folder = itself.has_relative_path() ? itself.parent_path() : itself;
    const std::optional<fs::path> object = finalPathOf(itself);
    const std::optional<fs::path> place = finalPathOf(folder.empty() ? fs::path(L".") : folder);
    return object && place && !sameNameIgnoringCase(*object, *place / itself.filename());
}

bool isNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH || error == ERROR_NOT_READY;
}

} // namespace

bool isLink(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    return ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isNamingReparsePoint(path)) ||
           isResolvedElsewhere(path);
}

namespace {

Failure unresolvable(const fs::path& path, DWORD error) {
    return fileSystemFailure("weakly_canonical",
                             std::error_code(static_cast<int>(error), std::system_category()),
                             {path});
}

// Wine names no final path longer than its own limit. Below the deepest folder it can name,
// the path is taken as written only when no part of it that exists is a reparse point.
void refuseReparsePointsBelow(const fs::path& named, const fs::path& rest, const fs::path& path) {
    fs::path part = named;
    for (const fs::path& component : rest) {
        part /= component;
        const DWORD attributes = GetFileAttributesW(part.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            throw unresolvable(path, ERROR_MORE_DATA);
    }
}

} // namespace

// The system takes ".." by its text before it follows any link, so the path is made lexically
// normal first; the longest part of it that exists is then resolved by the system.
fs::path resolvedPath(const fs::path& path) {
    std::error_code error;
    const fs::path normal = fs::absolute(path, error).lexically_normal();
    if (error)
        throw fileSystemFailure("weakly_canonical", error, {path});
    fs::path existing = normal;
    fs::path rest;
    bool tooLong = false;
    for (;;) {
        if (const std::optional<fs::path> resolved = finalPathOf(existing)) {
            if (tooLong)
                refuseReparsePointsBelow(existing, rest, path);
            return rest.empty() ? *resolved : *resolved / rest;
        }
        const DWORD failure = GetLastError();
        tooLong = tooLong || failure == ERROR_MORE_DATA;
        if (failure != ERROR_MORE_DATA && !isNotFound(failure))
            throw unresolvable(path, failure);
        if (!existing.has_relative_path())
            return normal;
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
}

bool keepsLinksLeadingOutside() { return true; }

void removeTree(const fs::path& path) noexcept {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || isLink(path))
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        (void)DeleteFileW(path.c_str());
        return;
    }
    std::error_code error;
    for (fs::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error))
        removeTree(entry->path());
    (void)RemoveDirectoryW(path.c_str());
}

} // namespace zorva
