// A broken new updater, for the Windows runs where the POSIX tests' shell scripts cannot
// stand in for one: it answers --version with exit code 3 or, built as the silent one, never
// answers at all; built as the one that leaves a child, it first starts a copy of itself that
// never ends, and writes that copy's process id to "left.pid" in the current folder. A
// program without a window, as the updater is one.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#ifdef ZORVA_LEAVES_A_CHILD
namespace {

const wchar_t* const lingering = L"--linger";

void startLingeringCopy() {
    wchar_t path[MAX_PATH] = L"";
    (void)GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t line[MAX_PATH + 16] = L"";
    (void)std::swprintf(line, MAX_PATH + 16, L"\"%ls\" %ls", path, lingering);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return;
    if (std::FILE* file = std::fopen("left.pid", "w")) {
        (void)std::fprintf(file, "%lu", info.dwProcessId);
        (void)std::fclose(file);
    }
    (void)CloseHandle(info.hThread);
    (void)CloseHandle(info.hProcess);
}

} // namespace
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef ZORVA_LEAVES_A_CHILD
    if (std::wcsstr(GetCommandLineW(), lingering) != nullptr)
        Sleep(INFINITE);
    startLingeringCopy();
#endif
#ifdef ZORVA_NEVER_ANSWERS
    Sleep(INFINITE);
#endif
    return 3;
}
