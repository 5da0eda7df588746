// Windows: a folder is judged by the handle it opens as, reparse points not followed, and must
// be owned by the user of the process's token (or the owner the token gives what it makes):
// another user who made the folder first owns it. Who else may write in a folder the user made is
// what the installation's inherited access list says, as for every file of the installation, so it
// is left as it is: whoever may change the folder's files may change the game's own just as well.
// Files are created only where nothing stands.
#include "closed_folder.h"
#include "links.h"
#include "own_folder.h"
#include "windows_handle.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <vector>

namespace zorva {
namespace {

struct LocalFreeing {
    void operator()(void* memory) const { (void)LocalFree(memory); }
};

// What the running process's token says of the kind asked; empty when the system does not
// tell.
std::vector<BYTE> tokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return {};
    const HandleOwner token(opened);
    DWORD size = 0;
    (void)GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    std::vector<BYTE> information(size);
    if (size == 0 || !GetTokenInformation(token.get(), kind, information.data(), size, &size))
        return {};
    return information;
}

// The user, or the owner the token gives what it makes: an administrator's elevated run makes
// its folders the administrators' group's. No one else can give a folder either owner.
bool isTheRunningUser(PSID owner) {
    std::vector<BYTE> user = tokenInformation(TokenUser);
    std::vector<BYTE> defaultOwner = tokenInformation(TokenOwner);
    return (!user.empty() &&
            EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0) ||
           (!defaultOwner.empty() &&
            EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(defaultOwner.data())->Owner) != 0);
}

HandleOwner openFolderItself(const fs::path& folder) {
    return ownedFileHandle(
        CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool isFolderItself(HANDLE folder) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(folder, &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool isOwnedByTheUser(HANDLE folder) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR described = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &described) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, LocalFreeing> description(described);
    return owner != nullptr && isTheRunningUser(owner);
}

} // namespace

bool isOwnFolder(const fs::path& folder) {
    const HandleOwner opened = openFolderItself(folder);
    return opened && isFolderItself(opened.get()) && !isLink(folder) &&
           isOwnedByTheUser(opened.get());
}

bool makeClosedFolder(const fs::path& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

void closeToOthers(const fs::path&) {}

FileOwner createFreshFile(const fs::path& path, std::error_code& error) {
    removeTree(path);
    HandleOwner created = ownedFileHandle(
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!created) {
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return FileOwner();
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(created.get()), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        error = std::make_error_code(std::errc::too_many_files_open);
        return FileOwner();
    }
    (void)created.release();
    FileOwner stream(_fdopen(descriptor, "wb"));
    if (!stream) {
        error = std::error_code(errno, std::generic_category());
        (void)_close(descriptor);
    }
    return stream;
}

} // namespace zorva
