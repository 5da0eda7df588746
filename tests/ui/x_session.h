#pragma once
// What the window tests need around a real X server: a private Xvfb, programs that run in
// the background while the test drives them, and the xdotool / ImageMagick steps.

#include "test_support.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zorva::test {

// An Xvfb on a free display number, for this process and the programs it starts
// (DISPLAY is set in the environment while it lives; the caller's is never used).
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

private:
    pid_t server = -1;
};

// A program started in the background with its output collected in files.
class RunningProgram {
public:
    RunningProgram(const fs::path& program, const std::vector<std::string>& arguments,
                   const fs::path& workingDirectory = fs::current_path());
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    std::string out() const;
    std::string err() const;
    // Waits (bounded) until standard output holds `text`; false when it never came.
    bool waitForOutput(const std::string& text) const;
    // Waits (bounded) for the end; the exit status, or -1 when it did not end in time.
    int waitForExit();
    bool hasEnded();
    // Stops the program where it stands (its windows keep what they last drew), and lets it
    // go on.
    void pause();
    void resume();

private:
    TempDir files;
    pid_t child = -1;
    int status = -1;
};

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Waits (bounded) until a visible window titled "Zorva" of this size, other than
// `unlike`, exists; its id, or "" when none came.
std::string waitForWindow(int width, int height, const std::string& unlike = "");
// Waits (bounded) until no visible window of this size is left.
bool waitForNoWindow(int width, int height);
WindowGeometry geometryOf(const std::string& window);

void pressKey(const std::string& window, const std::string& key);
// A click at x, y inside the window.
void clickAt(const std::string& window, int x, int y);
// What a title bar's close button does: WM_DELETE_WINDOW sent to the window.
void requestClose(const std::string& window);

// The window's image as a PNG file.
void saveScreenshot(const std::string& window, const fs::path& file);
// "#RRGGBB" of one pixel of a PNG file.
std::string pixelColour(const fs::path& file, int x, int y);

} // namespace zorva::test
