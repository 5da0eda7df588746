#pragma once
// What the user sees: one-line output of a headless run, the OK/Cancel and OK-only
// dialogs, the progress window whose worker thread runs the modpak loop, and the one view of
// each mode that a run talks to its player through.

#include "report.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorva {

// ---- Headless -------------------------------------------------------------------------

// The whole text (any bytes) and a line feed on standard output, flushed at once.
void printMessage(const std::string& text);
// "[done/total] text".
std::string progressLine(const ProgressStep& step);
// The progress line and a line feed on standard output.
void printProgress(const ProgressStep& step);

// ---- Dialogs (main thread) --------------------------------------------------------------

// Modal OK/Cancel dialog; true for OK, false for Cancel, Escape or a closed dialog.
bool showConfirmDialog(const std::string& text);
// Modal message with one OK button; returns once dismissed in any way.
void showInformDialog(const std::string& text);

// ---- Progress window ------------------------------------------------------------------

class ProgressWindow;
struct ProgressWindowDeleter {
    void operator()(ProgressWindow* window) const noexcept;
};
using ProgressWindowOwner = std::unique_ptr<ProgressWindow, ProgressWindowDeleter>;

// Shows the progress window, stored in `owner`, and runs the event loop. Start runs
// `work` on a worker thread; the window ends the process itself (exit status 0) after a
// success has been shown or when it is closed, calling `ending` on the main thread just
// before. Returns the event loop's result.
int runProgressWindow(ProgressWindowOwner& owner, std::function<void()> work,
                      std::function<void()> ending = {});

// Called from the worker thread: each hands a copy of its data to the main thread. A
// progress step never waits (one that FLTK's full queue refuses is dropped); a success or
// failure waits, posting again, until the queue takes it. A success hides the window,
// shows the text and ends the process; a failure is shown and Start becomes active again.
void postProgress(ProgressWindow& window, const ProgressStep& step);
void postSuccess(ProgressWindow& window, const std::string& text);
void postFailure(ProgressWindow& window, const std::string& text);

// Called from the worker thread as often as bytes move: the latest amount of the step under
// way reaches the window at most ten times a second. It never makes the worker wait and
// never delays, displaces or reorders a step; an amount that arrives after its step has
// passed is not shown.
void postAmount(ProgressWindow& window, const StepAmount& amount);

// What the window shows under the bar while a step is under way: what has come, the speed
// and the time left, as far as they are known: "340 of 1,200 MB, 45 MB/s, 20 s left"; while
// unpacking, "40%, 12 s left". The speed is in the amount's bytes per second.
std::string amountText(const StepAmount& amount, std::optional<double> bytesPerSecond);

// ---- The player's view of a run ----------------------------------------------------------

// How one run meets its player, chosen once at its start: the lines of a headless run, or
// the dialogs and the progress window of a windowed one. The loop's reports go here too.
class PlayerView : public RunReports {
public:
    // An OK/Cancel question; true for OK. Headless: printed, and answered OK.
    virtual bool confirm(const std::string& text) = 0;
    // A message the player dismisses. Headless: printed.
    virtual void inform(const std::string& text) = 0;
    // A failure that ends the run, shown as a question whose answer is not used. Headless:
    // printed.
    virtual void showFailure(const std::string& text) = 0;
    // Runs the modpak loop `work`, which reports to this view, and returns the exit code.
    // Headless: at once, on this thread; 1 when the loop reported a failure, else 0.
    // Windowed: when `mayStart` answers true, behind the progress window, which runs `work`
    // on its worker thread and ends the process itself, calling `ending` just before.
    virtual int runModPakLoop(const std::function<bool()>& mayStart, std::function<void()> work,
                              std::function<void()> ending) = 0;
};

std::unique_ptr<PlayerView> makeHeadlessView();
// Makes the calling thread the toolkit's main thread, so that the worker's posts wake it.
std::unique_ptr<PlayerView> makeWindowView();

} // namespace zorva
