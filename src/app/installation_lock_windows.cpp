// Windows: the lock file held open without sharing; the system closes it, and so releases
// the lock, when the last process that holds its handle ends.
#include "installation_lock.h"
#include "manifest.h"
#include "windows_handle.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

namespace zorva {

struct InstallationLockHandle {
    HandleOwner file;
};

void InstallationLockRelease::operator()(InstallationLockHandle* handle) const noexcept {
    delete handle;
}

namespace {

const std::wstring variableName(handedOverLockVariable,
                                handedOverLockVariable +
                                    std::char_traits<char>::length(handedOverLockVariable));

// A lock file another user made may be read-only for this one; holding it open without
// sharing needs no more than reading.
HANDLE openLockFile(const fs::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return file;
}

// The variable's value, which is then taken out of the environment; empty when unset.
std::wstring takenVariable() {
    wchar_t value[32] = L"";
    const DWORD length = GetEnvironmentVariableW(variableName.c_str(), value, 32);
    if (length == 0)
        return {};
    (void)SetEnvironmentVariableW(variableName.c_str(), nullptr);
    return length < 32 ? std::wstring(value, length) : std::wstring();
}

// The handle a text of decimal digits names; null for any other text.
HANDLE handleIn(const std::wstring& text) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of(L"0123456789") != std::wstring::npos)
        return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(text)));
}

// Asking for no access reads a file's identity without meeting the lock's refusal to share.
bool isOpenOn(HANDLE file, const fs::path& path) {
    const HandleOwner named = ownedFileHandle(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION held{};
    BY_HANDLE_FILE_INFORMATION expected{};
    return named && GetFileType(file) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(file, &held) &&
           GetFileInformationByHandle(named.get(), &expected) &&
           held.dwVolumeSerialNumber == expected.dwVolumeSerialNumber &&
           held.nFileIndexHigh == expected.nFileIndexHigh &&
           held.nFileIndexLow == expected.nFileIndexLow;
}

// The inherited handle of the lock file, taken out of the environment.
HandleOwner handedOverFile(const fs::path& path) {
    const HANDLE file = handleIn(takenVariable());
    if (file == nullptr || !isOpenOn(file, path) ||
        !SetHandleInformation(file, HANDLE_FLAG_INHERIT, 0))
        return HandleOwner();
    return HandleOwner(file);
}

} // namespace

InstallationLock lockInstallation(const fs::path& installRoot) {
    const fs::path path = installRoot / lockName;
    if (HandleOwner handedOver = handedOverFile(path))
        return InstallationLock(new InstallationLockHandle{std::move(handedOver)});
    HandleOwner file = ownedFileHandle(openLockFile(path));
    if (!file) {
        if (GetLastError() == ERROR_SHARING_VIOLATION)
            throw anotherUpdaterFailure();
        throw unwritableFile(path);
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        throw unwritableFile(path);
    return InstallationLock(new InstallationLockHandle{std::move(file)});
}

void handOverLock(InstallationLock& lock) noexcept {
    if (!lock)
        return;
    const HANDLE file = lock->file.get();
    const std::wstring value = std::to_wstring(reinterpret_cast<std::uintptr_t>(file));
    if (SetHandleInformation(file, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
        SetEnvironmentVariableW(variableName.c_str(), value.c_str()))
        return;
    (void)SetEnvironmentVariableW(variableName.c_str(), nullptr);
    lock.reset();
}

} // namespace zorva
