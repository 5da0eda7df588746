// Running programs from the tests on POSIX systems: fork, redirect, exec, wait.
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zorva::test {

bool makePipe(const fs::path& path) { return mkfifo(path.c_str(), 0644) == 0; }

void makeHostSymbolicLink(const fs::path& target, const fs::path& link) {
    fs::create_symlink(target, link);
}

void removeHostTree(const fs::path& root) { fs::remove_all(root); }

// Returns without waiting, so the caller must collect the child with waitpid. argv is built before
// the fork and points into texts, which must not change until execv.
pid_t startProgram(const fs::path& program, const std::vector<std::string>& arguments,
                   const fs::path& workingDirectory, const fs::path& outFile,
                   const fs::path& errFile, const Environment& environment) {
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // Opened before chdir, so relative outFile and errFile count from the test's own folder,
        // whereas a relative program is looked up from workingDirectory.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // 126 reports a folder that could not be entered and 127, below, a failed execv.
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Polls the child every 5 ms instead of blocking, so that the time limit can be enforced. Output
// goes to files rather than pipes, so a program that writes much does not stall on a full pipe.
ProgramResult runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                         const fs::path& workingDirectory, int timeoutSeconds) {
    const TempDir files;
    const fs::path outFile = files / "out";
    const fs::path errFile = files / "err";
    const pid_t child = startProgram(program, arguments, workingDirectory, outFile, errFile);
    ProgramResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << program << " did not end within " << timeoutSeconds << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A program ended by a signal gets 128 plus the signal's number: after the timeout's SIGKILL,
    // 9, the code is 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
}

namespace {

// Must match the 65534 given to setpriv in runAsOrdinaryUser, or the program would not own the
// tree handed to it.
const uid_t nobody = 65534;
// No account of the system's: a user that exists only as the owner of what is handed to it.
const uid_t anotherUser = 4321;

// Changes links themselves, not their targets: lchown does not follow them, symlink_status keeps a
// link to a folder from being walked, and the iterator does not enter linked folders by default.
void handTree(const fs::path& tree, uid_t user) {
    if (lchown(tree.c_str(), user, user) != 0)
        throw std::runtime_error("cannot hand " + tree.string() + " to " + std::to_string(user));
    if (!fs::is_directory(fs::symlink_status(tree)))
        return;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree))
        if (lchown(entry.path().c_str(), user, user) != 0)
            throw std::runtime_error("cannot hand " + entry.path().string() + " to " +
                                     std::to_string(user));
}

} // namespace

// False means that nothing was changed, because the tests do not run as root and so cannot give
// files away.
bool handTo(LocalUser user, const fs::path& path) {
    if (geteuid() != 0)
        return false;
    handTree(path, user == LocalUser::ordinary ? nobody : anotherUser);
    return true;
}

bool shareInstallation(const fs::path& root, RootSharing sharing) {
    if (!handTo(LocalUser::ordinary, root))
        return false;
    // The whole tree belongs to the ordinary user by now. For temporaryFolder the root folder
    // alone goes back to uid 0 and gets the sticky bit: anyone may create entries in it, but only
    // an entry's owner, the folder's owner or root may remove or rename them.
    const bool shared = sharing == RootSharing::none ||
                        (sharing == RootSharing::writableByAll && chmod(root.c_str(), 0777) == 0) ||
                        (sharing == RootSharing::temporaryFolder &&
                         lchown(root.c_str(), 0, 0) == 0 && chmod(root.c_str(), 01777) == 0);
    if (!shared)
        throw std::runtime_error("cannot share " + root.string());
    return true;
}

// Judges a link itself, not its target, and answers false for a missing path.
bool isOwnedBy(LocalUser user, const fs::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 &&
           status.st_uid == (user == LocalUser::ordinary ? nobody : anotherUser);
}

ProgramResult runAsOrdinaryUser(const fs::path& program, const std::vector<std::string>& arguments,
                                const fs::path& workingDirectory, const fs::path& ownedTree) {
    // Without root the program runs as the current user and ownedTree stays untouched.
    if (geteuid() != 0)
        return runProgram(program, arguments, workingDirectory);
    if (!ownedTree.empty())
        handTree(ownedTree, nobody);
    // Root's supplementary groups would still grant access, so they are dropped; the -- keeps
    // setpriv from reading the program's arguments as its own options.
    std::vector<std::string> wrapped{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                     program.string()};
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/setpriv", wrapped, workingDirectory);
}

} // namespace zorva::test
