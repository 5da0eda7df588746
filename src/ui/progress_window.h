#pragma once
// Inside ui: the progress window whose worker thread runs a course's long work, and the posts
// by which that thread tells it what to show.

#include "ui.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zorva {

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

} // namespace zorva
