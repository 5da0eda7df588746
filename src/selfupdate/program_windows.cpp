// Windows: programs started with CreateProcessW, the health check in a job object of its
// own, the running program found by its module, and a swap in two moves, since a running
// program's file can be renamed but not replaced.
#include "files.h"
#include "own_folder.h"
#include "program.h"
#include "windows_handle.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <system_error>

namespace zorva {

const char* const buildPlatform = ZORVA_BUILD_PLATFORM;

namespace {

std::string systemText(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

// One argument as the C runtime's parser reads it back: quoted, with backslashes doubled
// where a quote follows them.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A quote needs its backslashes doubled plus one to escape it: one backslash and a quote
        // become three backslashes and a quote. Before other characters backslashes stand as they
        // are.
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

std::wstring commandLineOf(const fs::path& program, const std::vector<std::string>& arguments) {
    std::wstring line = quoted(program.native());
    for (const std::string& argument : arguments)
        line += L" " + quoted(pathFromNarrow(argument).native());
    return line;
}

struct Started {
    HandleOwner process;
    HandleOwner thread;
};

Failure startFailure(const fs::path& program, DWORD error) {
    return Failure("Unable to start " + narrowFromPath(program) + ": " + systemText(error));
}

Started start(const fs::path& program, const std::vector<std::string>& arguments,
              STARTUPINFOW& startup, DWORD flags = 0) {
    std::wstring line = commandLineOf(program, arguments);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup, &info))
        throw startFailure(program, GetLastError());
    return Started{HandleOwner(info.hProcess), HandleOwner(info.hThread)};
}

// A job whose processes all end when it is closed, whatever else happens to this one.
HandleOwner jobEndingWithItsHandle() {
    HandleOwner job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits))
        job.reset();
    return job;
}

// Ends every process of the job and waits, a few seconds at most, until none is left: the
// program's file cannot be removed while any of them still runs it.
void endJob(HANDLE job) {
    (void)TerminateJobObject(job, 1);
    for (int check = 0; check < 500; ++check) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, nullptr) ||
            accounting.ActiveProcesses == 0)
            return;
        Sleep(10);
    }
}

// The program starts inside the job, before it can run a single instruction, so whatever it
// starts is in the job too.
Started startInJob(const fs::path& program, const std::vector<std::string>& arguments,
                   STARTUPINFOW& startup, HANDLE job) {
    Started child = start(program, arguments, startup, CREATE_SUSPENDED);
    if (!AssignProcessToJobObject(job, child.process.get())) {
        const DWORD error = GetLastError();
        (void)TerminateProcess(child.process.get(), 1);
        throw startFailure(program, error);
    }
    (void)ResumeThread(child.thread.get());
    return child;
}

// Call only after the process has ended, as both callers do by waiting; a running one would give
// STILL_ACTIVE. If the query fails, 1 stays, which counts as a failure.
int exitCodeOf(HANDLE process) {
    DWORD code = 1;
    (void)GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

HandleOwner inheritableFile(const fs::path& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ownedFileHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The fresh file's handle again, for the child to inherit.
HandleOwner inheritableCopy(std::FILE* file) {
    HANDLE copy = nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return HandleOwner();
    return HandleOwner(copy);
}

} // namespace

fs::path runningProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw Failure("Unable to find the running program: " + systemText(GetLastError()));
        // A result as long as the buffer means the path was cut, so the buffer doubles, from 260
        // to 520 and on, until the path fits with its end mark.
        if (length < path.size()) {
            path.resize(length);
            return fs::path(path);
        }
        path.resize(path.size() * 2);
    }
}

std::optional<int> runWithin(const fs::path& program, const std::vector<std::string>& arguments,
                             const fs::path& outputFile, std::chrono::seconds limit) {
    const HandleOwner input = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const FileOwner created = createFreshFile(outputFile);
    const HandleOwner output = created ? inheritableCopy(created.get()) : HandleOwner();
    if (!output)
        throw startFailure(program, GetLastError());
    const HandleOwner job = jobEndingWithItsHandle();
    if (!job)
        throw startFailure(program, GetLastError());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const Started child = startInJob(program, arguments, startup, job.get());
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
    const bool ended =
        WaitForSingleObject(child.process.get(), static_cast<DWORD>(milliseconds.count())) ==
        WAIT_OBJECT_0;
    // Whatever the program started ends with the check.
    endJob(job.get());
    (void)WaitForSingleObject(child.process.get(), INFINITE);
    if (!ended)
        return std::nullopt;
    return exitCodeOf(child.process.get());
}

int runToEnd(const fs::path& program, const std::vector<std::string>& arguments) {
    (void)std::fflush(stdout);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const Started child = start(program, arguments, startup);
    (void)WaitForSingleObject(child.process.get(), INFINITE);
    return exitCodeOf(child.process.get());
}

void swapPrograms(const fs::path& installed, const fs::path& staged, const fs::path& aside,
                  const std::string& name) {
    // The running program moves aside first, replacing one left by an earlier swap. Until the
    // second move, nothing stands at `installed`.
    if (!MoveFileExW(installed.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw folderFailure(installed, systemText(GetLastError()), name);
    if (!MoveFileExW(staged.c_str(), installed.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Saved first, since the move that puts the old program back can overwrite the last error.
        const DWORD error = GetLastError();
        (void)MoveFileExW(aside.c_str(), installed.c_str(), 0);
        throw folderFailure(installed, systemText(error), name);
    }
}

void removeAsideProgram(const fs::path& installed) noexcept {
    removeQuietly(asideProgramPath(installed));
}

} // namespace zorva
