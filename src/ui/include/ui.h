#pragma once
// What the user sees: one-line output of a headless run, the OK/Cancel and OK-only
// dialogs, the progress window whose worker thread runs the modpak loop, and the one view of
// each mode that a run talks to its player through.

#include "report.h"

#include <chrono>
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

// Called on the main thread just before the window ends the process: true when the player
// closed the window, false after a success has been shown.
using WindowEnding = std::function<void(bool closedByPlayer)>;

// Shows the progress window, stored in `owner`, and runs the event loop. Start runs
// `work` on a worker thread; the window ends the process itself (exit status 0) after a
// success has been shown or when it is closed, calling `ending` on the main thread just
// before. Returns the event loop's result.
int runProgressWindow(ProgressWindowOwner& owner, std::function<void()> work,
                      WindowEnding ending = {});

// Called from the worker thread: each hands a copy of its data to the main thread. A
// progress step never waits (one that FLTK's full queue refuses is dropped); a success or
// failure waits, posting again, until the queue takes it. A success hides the window,
// shows the text and ends the process; a failure is shown and Start becomes active again.
void postProgress(ProgressWindow& window, const ProgressStep& step);
void postSuccess(ProgressWindow& window, const std::string& text);
// `hint`, when given, stands under the bar beside the failure's dialog and after it.
void postFailure(ProgressWindow& window, const std::string& text, const std::string& hint = "");

// Called from the worker thread: what the next steps work on, shown beside their amounts.
void postSubject(ProgressWindow& window, const std::string& subject);
// Called from the worker thread: a passing event the player should see, shown under the bar
// in place of the amounts for `lasting`, unless the next step comes first.
void postNotice(ProgressWindow& window, const std::string& text, std::chrono::milliseconds lasting);

// Called from the worker thread as often as bytes move: the latest amount of the step under
// way reaches the window at most ten times a second. It never makes the worker wait and
// never delays, displaces or reorders a step; an amount that arrives after its step has
// passed is not shown.
void postAmount(ProgressWindow& window, const StepAmount& amount);

// What the window shows under the bar while a step is under way: what has come, the speed
// and the time left, as far as they are known: "340 of 1,200 MB, 45 MB/s, 20 s left"; while
// unpacking or checking, "40%, 12 s left". The speed is in the amount's bytes per second.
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
    // A failure that ends the run, its message shown as a question whose answer is not used.
    // Headless: printed.
    virtual void showFailure(const Failure& failure) = 0;
    // Runs `work`, the fetches a course makes before its long work (those that decide what
    // the run does, or the download of the updater that takes this one's place), and returns
    // true once it has ended; a failure it throws is thrown here. Windowed: on a worker
    // thread, behind a small status window whose Cancel (or closing it) calls `cancel` on this
    // thread, waits for `work` to end and returns false; on this thread, with no window, when
    // the system refuses the worker. Headless: on this thread, and never cancelled.
    virtual bool runFetches(const std::function<void()>& work,
                            const std::function<void()>& cancel) = 0;
    // Runs `work`, the course's long work (the modpak loop, or the check and repair of the
    // installation), which reports to this view, and returns the exit code. Headless: at
    // once, on this thread; 1 when the work reported a failure, else 0. Windowed: when
    // `mayStart` answers true, behind the progress window, which runs `work` on its worker
    // thread and ends the process itself, calling `ending` just before.
    virtual int runLongWork(const std::function<bool()>& mayStart, std::function<void()> work,
                            WindowEnding ending) = 0;
};

// A failure, to the one short line that tells the player what to do about it.
using FailureHint = std::function<std::string(const Failure& failure)>;

std::unique_ptr<PlayerView> makeHeadlessView();
// Makes the calling thread the toolkit's main thread, so that the worker's posts wake it, and
// gives every window the program's class and icon. Beside each failure's dialog, the window
// under it shows the failure's `hint`.
std::unique_ptr<PlayerView> makeWindowView(FailureHint hint);

} // namespace zorva
