#pragma once
// What the user sees: the one view of each mode that a run talks to its player through, the
// lines of a headless run or the dialogs and the progress window of a windowed one. A view
// never throws from a report and never lets a report wait for the player; the toolkit is
// touched on its main thread alone, whatever thread reports.

#include "report.h"

#include <functional>
#include <memory>
#include <string>

namespace zorva {

// "[done/total] text", the line a headless run prints for a step.
std::string progressLine(const ProgressStep& step);

// Called on the main thread just before the window ends the process: true when the player
// closed the window, false after a success has been shown.
using WindowEnding = std::function<void(bool closedByPlayer)>;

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

// The lines of a headless run on standard output.
std::unique_ptr<PlayerView> makeHeadlessView();
// Makes the calling thread the toolkit's main thread, so that the worker's posts wake it, and
// gives every window the program's class and icon. Beside each failure's dialog, the window
// under it shows the failure's `hint`.
std::unique_ptr<PlayerView> makeWindowView(FailureHint hint);

} // namespace zorva
