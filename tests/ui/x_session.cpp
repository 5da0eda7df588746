/*
 * Brings up an X server of its own and drives programs on it from outside, through xdotool,
 * ImageMagick and Xlib. A VirtualDisplay must be alive before the window functions are used: its
 * constructor puts the server's number in DISPLAY, which started programs inherit and
 * XOpenDisplay(nullptr) reads. Windows are known by the id text that xdotool prints: waitForWindow
 * finds one by title and size, and the key, click, close and screenshot functions take that id. A
 * RunningProgram owns its child process; hasEnded collects the exit status once and keeps it, and
 * both waitForExit and the destructor rely on that.
 */
#include "x_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace zorva::test {
namespace {

// Searches PATH from left to right and takes the first match. An empty entry is skipped instead of
// standing for the current directory.
fs::path findProgram(const std::string& name) {
    const char* const path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((fs::path(folder) / name).c_str(), X_OK) == 0)
            return fs::path(folder) / name;
    }
    throw std::runtime_error(name + " is not installed");
}

std::string xdotool(const std::vector<std::string>& arguments) {
    static const fs::path program = findProgram("xdotool");
    return runProgram(program, arguments, fs::current_path(), 30).out;
}

// Runs in the forked child, which execl turns into the server. The pipe end stays open across
// execl because pipe() sets no close-on-exec flag, so the server can write the number it chose.
void startXvfb(int displayFd) {
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, 0);
    dup2(quiet, 1);
    dup2(quiet, 2);
    const std::string fd = std::to_string(displayFd);
    const std::string program = findProgram("Xvfb").string();
    // Without -noreset the server resets whenever its last client leaves, and a program
    // connecting at that moment is refused.
    execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
          "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stream buffers copied from the test process. The pipe
    // closes with the child, so the parent reads an empty line and throws.
    _exit(127);
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

struct DisplayCloser {
    void operator()(Display* display) const { (void)XCloseDisplay(display); }
};

// Under the leak checker, what the font libraries keep until the process ends is not ours.
Environment allowingGraphicsLibraryLeaks() {
    const char* const earlier = std::getenv("LSAN_OPTIONS");
    return {{"LSAN_OPTIONS", std::string(earlier ? earlier : "") +
                                 ":print_suppressions=0:suppressions=" ZORVA_LSAN_SUPPRESSIONS}};
}

std::vector<std::string> visibleZorvaWindows() {
    return linesOf(xdotool({"search", "--onlyvisible", "--name", "^Zorva$"}));
}

bool hasSize(const std::string& window, int width, int height) {
    const WindowGeometry geometry = geometryOf(window);
    return geometry.width == width && geometry.height == height;
}

} // namespace

VirtualDisplay::VirtualDisplay() {
    int channel[2];
    if (pipe(channel) != 0)
        throw std::runtime_error("pipe failed");
    server = fork();
    if (server == 0) {
        close(channel[0]);
        startXvfb(channel[1]);
    }
    // If the parent kept its copy of the write end, readLine would wait for ever when the server
    // dies without writing.
    close(channel[1]);
    const std::string number = readLine(channel[0]);
    close(channel[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
    kill(server, SIGTERM);
    (void)waitpid(server, nullptr, 0);
    unsetenv("DISPLAY");
}

RunningProgram::RunningProgram(const fs::path& program, const std::vector<std::string>& arguments,
                               const fs::path& workingDirectory)
    : child(startProgram(program, arguments, workingDirectory, files / "out", files / "err",
                         allowingGraphicsLibraryLeaks())) {}

RunningProgram::~RunningProgram() {
    // Once hasEnded has collected the child, its pid may belong to another process and must not be
    // signalled. SIGKILL also ends a child that pause() left stopped.
    if (!hasEnded()) {
        kill(child, SIGKILL);
        (void)waitpid(child, nullptr, 0);
    }
}

std::string RunningProgram::out() const {
    return fs::exists(files / "out") ? readFile(files / "out") : "";
}

std::string RunningProgram::err() const {
    return fs::exists(files / "err") ? readFile(files / "err") : "";
}

bool RunningProgram::waitForOutput(const std::string& text) const {
    return waitUntil([&] { return out().find(text) != std::string::npos; });
}

bool RunningProgram::hasEnded() {
    if (status != -1)
        return true;
    int raw = 0;
    if (waitpid(child, &raw, WNOHANG) != child)
        return false;
    // A death by signal becomes 128 plus its number, so SIGKILL (9) gives 137. Neither form yields
    // -1, which stays free to mean not collected yet.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

void RunningProgram::pause() { (void)kill(child, SIGSTOP); }

void RunningProgram::resume() { (void)kill(child, SIGCONT); }

int RunningProgram::waitForExit() {
    return waitUntil([this] { return hasEnded(); }) ? status : -1;
}

std::string waitForWindow(int width, int height, const std::string& unlike) {
    std::string found;
    (void)waitUntil([&] {
        // The title is the same for every window searched here, so size tells them apart; of
        // several that fit, the last one listed wins.
        for (const std::string& window : visibleZorvaWindows()) {
            if (window != unlike && hasSize(window, width, height))
                found = window;
        }
        return !found.empty();
    });
    return found;
}

// Succeeds at once when the window has not appeared yet, so a caller has to see it open before
// waiting for it to go.
bool waitForNoWindow(int width, int height) {
    return waitUntil([&] {
        for (const std::string& window : visibleZorvaWindows()) {
            if (hasSize(window, width, height))
                return false;
        }
        return true;
    });
}

WindowGeometry geometryOf(const std::string& window) {
    WindowGeometry geometry;
    for (const std::string& line : linesOf(xdotool({"getwindowgeometry", "--shell", window}))) {
        // A line such as WIDTH=480 gives the key WIDTH and the value 480. A field whose line never
        // comes stays 0.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X")
            geometry.x = value;
        else if (key == "Y")
            geometry.y = value;
        else if (key == "WIDTH")
            geometry.width = value;
        else if (key == "HEIGHT")
            geometry.height = value;
    }
    return geometry;
}

void pressKey(const std::string& window, const std::string& key) {
    (void)xdotool({"windowfocus", "--sync", window, "key", key});
}

void clickAt(const std::string& window, int x, int y) {
    (void)xdotool(
        {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

void requestClose(const std::string& window) {
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    ASSERT_NE(display, nullptr) << "cannot open the test display";
    // The event goes out with an empty event mask, so the server hands it to the client that
    // created the window, whatever events that client selected.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    (void)XSendEvent(display.get(), event.xclient.window, False, NoEventMask, &event);
    (void)XFlush(display.get());
}

void saveScreenshot(const std::string& window, const fs::path& file) {
    static const fs::path program = findProgram("import");
    const ProgramResult result =
        runProgram(program, {"-window", window, file.string()}, fs::current_path(), 30);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

std::string pixelColour(const fs::path& file, int x, int y) {
    static const fs::path program = findProgram("convert");
    const std::string format = "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]";
    const std::string hex = runProgram(program, {file.string(), "-format", format, "info:"}).out;
    // The first six digits are red, green and blue; an alpha pair after them is cut off, so
    // FF0000FF becomes #FF0000.
    return "#" + hex.substr(0, 6);
}

} // namespace zorva::test
