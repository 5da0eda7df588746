// Windows: a file held without sharing refuses to be opened for writing or removal; the
// Restart Manager names the programs that hold it.
#include "file_holders.h"
#include "windows_handle.h"

#include <restartmanager.h>

namespace zorva {
namespace {

// The Restart Manager's session, ended when the owner goes.
class RestartSession {
public:
    RestartSession() {
        WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
        started = RmStartSession(&handle, 0, key) == ERROR_SUCCESS;
    }
    ~RestartSession() {
        if (started)
            (void)RmEndSession(handle);
    }
    RestartSession(const RestartSession&) = delete;
    RestartSession& operator=(const RestartSession&) = delete;

    bool isStarted() const { return started; }
    DWORD get() const { return handle; }

private:
    DWORD handle = 0;
    bool started = false;
};

// A name the code page cannot carry is left out rather than failing the message.
std::string narrowOrEmpty(const std::wstring& text) {
    try {
        return narrowFromPath(fs::path(text));
    } catch (const Failure&) {
        return {};
    }
}

std::string executableOf(DWORD process) {
    const HandleOwner handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    if (!handle)
        return {};
    std::wstring image(MAX_PATH, L'\0');
    auto length = static_cast<DWORD>(image.size());
    if (QueryFullProcessImageNameW(handle.get(), 0, image.data(), &length) == 0)
        return {};
    image.resize(length);
    return narrowOrEmpty(fs::path(image).filename().native());
}

std::vector<RM_PROCESS_INFO> processesHolding(const RestartSession& session) {
    std::vector<RM_PROCESS_INFO> processes;
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    DWORD result = RmGetList(session.get(), &needed, &count, nullptr, &reasons);
    while (result == ERROR_MORE_DATA) {
        processes.resize(needed);
        count = needed;
        result = RmGetList(session.get(), &needed, &count, processes.data(), &reasons);
    }
    processes.resize(result == ERROR_SUCCESS ? count : 0);
    return processes;
}

} // namespace

// Write and delete access is what replacing or removing the file needs; a sharing or lock
// violation means another program holds it. A denied access is left to the failure it
// already is: it also means a read-only file or a folder the player may not change.
bool isHeldByAnotherProgram(const fs::path& file) {
    const HandleOwner handle =
        ownedFileHandle(CreateFileW(file.c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD error = GetLastError();
    return !handle && (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION);
}

std::vector<FileHolder> holdersOf(const fs::path& file) {
    const RestartSession session;
    LPCWSTR files[] = {file.c_str()};
    if (!session.isStarted() ||
        RmRegisterResources(session.get(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS)
        return {};
    std::vector<FileHolder> holders;
    // The updater's own handles are no other program's, whatever else holds the file.
    for (const RM_PROCESS_INFO& process : processesHolding(session))
        if (process.Process.dwProcessId != GetCurrentProcessId())
            holders.push_back(FileHolder{narrowOrEmpty(process.strAppName),
                                         executableOf(process.Process.dwProcessId),
                                         process.Process.dwProcessId});
    return holders;
}

} // namespace zorva
