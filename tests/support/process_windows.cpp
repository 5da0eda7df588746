// Running programs from the tests on Windows, which in practice means under Wine. The
// updater is a Windows program and starts through CreateProcess. The fixtures' tools
// (7zz, python3, openssl) are programs of the Linux host that Wine runs on: Wine starts
// those only through its own spawn entry point, which inherits no Windows handles, so a
// shell on the host does the redirections, and the Windows paths among the arguments are
// translated to the host's paths first.
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <memory>
#include <stdexcept>

namespace zorva::test {
namespace {

// unique_ptr calls this only for a non-null handle, so an owner that was reset early closes
// nothing later.
struct HandleCloser {
    void operator()(HANDLE handle) const { (void)CloseHandle(handle); }
};
using HandleOwner = std::unique_ptr<void, HandleCloser>;

template <typename Function>
Function wineFunction(const wchar_t* module, const char* name) {
    // GetModuleHandleW finds only modules already loaded, which kernel32 and ntdll are. The names
    // asked for are exported by Wine alone, so a null address means real Windows.
    const FARPROC address = GetProcAddress(GetModuleHandleW(module), name);
    if (address == nullptr)
        throw std::runtime_error(std::string("not running under Wine: no ") + name);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

bool isDriveAbsolute(const std::string& text) {
    // True for "C:\x" and "C:/x", false for "C:x", "/usr/bin" and "-s". The cast keeps isalpha
    // defined for bytes above 127.
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) &&
           text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// Inheritable, so that the child's standard streams can be these files.
HandleOwner openForChild(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with this value and not with null, so it has to be caught before
    // HandleOwner would take it for a handle to close.
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path.string());
    return HandleOwner(handle);
}

// Quoting by the rules the C runtime uses to split a command line back into arguments.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    size_t backslashes = 0;
    // Backslashes are special only in front of a quote, so a run of them is held back until the
    // next character is known. A run of one before a quote is written as 2 * 1 + 1 = 3 backslashes
    // and the quote; before a letter it stays one.
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += character;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

std::wstring commandLine(const fs::path& program, const std::vector<std::string>& arguments) {
    std::wstring line = quoted(program.wstring());
    for (const std::string& argument : arguments)
        line += L" " + quoted(pathFromNarrow(argument).wstring());
    return line;
}

ProgramResult runWindowsProgram(const fs::path& program, const std::vector<std::string>& arguments,
                                const fs::path& workingDirectory, int timeoutSeconds) {
    const TempDir files;
    const HandleOwner in = openForChild(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HandleOwner out = openForChild(files / "out", GENERIC_WRITE, CREATE_ALWAYS);
    HandleOwner err = openForChild(files / "err", GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    // A named string, because CreateProcessW may write into the command line it is given.
    std::wstring line = commandLine(program, arguments);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        workingDirectory.c_str(), &startup, &started))
        throw std::runtime_error("cannot start " + program.string());
    // CreateProcessW hands over two handles, and both need closing though only the process is
    // waited for.
    const HandleOwner process(started.hProcess);
    const HandleOwner thread(started.hThread);
    // The child has its own inherited copies, so the parent's can go before the wait.
    out.reset();
    err.reset();
    const DWORD limit = static_cast<DWORD>(timeoutSeconds) * 1000;
    // The code 137 equals what the POSIX runProgram reports after its SIGKILL. TerminateProcess
    // returns before the process has ended, so the second wait is needed before the output is
    // read.
    if (WaitForSingleObject(process.get(), limit) != WAIT_OBJECT_0) {
        (void)TerminateProcess(process.get(), 137);
        (void)WaitForSingleObject(process.get(), INFINITE);
        ADD_FAILURE() << program << " did not end within " << timeoutSeconds << " s";
    }
    DWORD exitCode = 0;
    (void)GetExitCodeProcess(process.get(), &exitCode);
    return {static_cast<int>(exitCode), readFile(files / "out"), readFile(files / "err")};
}

} // namespace

std::string hostPath(const fs::path& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = wineFunction<UnixName>(L"kernel32", "wine_get_unix_file_name");
    char* name = unixName(fs::absolute(path).c_str());
    if (name == nullptr)
        throw std::runtime_error("no host path for " + path.string());
    // Wine allocates the name on the process heap, so it is copied first and then freed there.
    std::string text(name);
    (void)HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// With `wait` the result is the program's exit code, which runProgram passes on. Without it the
// call returns at once, and the loopback server learns its process id from a file instead.
int runOnHost(std::vector<std::string> arguments, bool wait) {
    using Spawn = LONG(CDECL*)(char* const*, int);
    const auto spawn = wineFunction<Spawn>(L"ntdll", "__wine_unix_spawnvp");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return static_cast<int>(spawn(argv.data(), wait ? 1 : 0));
}

ProgramResult runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                         const fs::path& workingDirectory, int timeoutSeconds) {
    if (program.extension() == ".exe")
        return runWindowsProgram(program, arguments, workingDirectory, timeoutSeconds);
    const TempDir files;
    // The shell takes the first word after the script as $0, here the working directory, then the
    // two output files as $1 and $2. After `shift 2`, "$@" is the timeout command with the program
    // and its arguments. Through exec it replaces the shell, so its exit code comes back directly.
    std::vector<std::string> command{
        "/bin/sh",
        "-c",
        R"(cd "$0" || exit 126; out=$1; err=$2; shift 2; exec "$@" </dev/null >"$out" 2>"$err")",
        hostPath(workingDirectory),
        hostPath(files / "out"),
        hostPath(files / "err"),
        "/usr/bin/timeout",
        "-s",
        "KILL",
        std::to_string(timeoutSeconds),
        program.string()};
    // Translates only an argument that is wholly a drive path. Options such as "-t7z" and relative
    // names pass unchanged, the latter resolved after the script's cd.
    for (const std::string& argument : arguments)
        command.push_back(isDriveAbsolute(argument) ? hostPath(pathFromNarrow(argument))
                                                    : argument);
    ProgramResult result;
    result.exitCode = runOnHost(std::move(command), true);
    result.out = readFile(files / "out");
    result.err = readFile(files / "err");
    return result;
}

void makeHostSymbolicLink(const fs::path& target, const fs::path& link) {
    // runProgram translates both paths if they start with a drive; a relative target goes into the
    // link as it stands.
    const ProgramResult made = runProgram("/bin/ln", {"-s", target.string(), link.string()});
    if (made.exitCode != 0)
        throw std::runtime_error("cannot link " + link.string() + ": " + made.err);
}

// Done by the host's rm, which removes symbolic links themselves and does not follow them; a
// missing tree is no error under -f.
void removeHostTree(const fs::path& root) { (void)runProgram("/bin/rm", {"-rf", root.string()}); }

// Windows keeps its named pipes out of the file system.
bool makePipe(const fs::path&) { return false; }

ProgramResult runAsOrdinaryUser(const fs::path& program, const std::vector<std::string>& arguments,
                                const fs::path& workingDirectory, const fs::path&) {
    return runProgram(program, arguments, workingDirectory);
}

// The tests under Wine are one user of the host, whatever Windows account they show.
bool handTo(LocalUser, const fs::path&) { return false; }
bool shareInstallation(const fs::path&, RootSharing) { return false; }
bool isOwnedBy(LocalUser, const fs::path&) { return false; }

} // namespace zorva::test
