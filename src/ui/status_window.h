#pragma once
// Inside ui: the small window a windowed run shows while it fetches what decides its course,
// before any question about it, and the program's own look for every window.

#include <functional>
#include <memory>
#include <string>

namespace zorva {

class StatusWindow;
struct StatusWindowDeleter {
    void operator()(StatusWindow* window) const noexcept;
};
using StatusWindowOwner = std::unique_ptr<StatusWindow, StatusWindowDeleter>;

// Shows the status window, stored in `owner`, and runs `work` on a worker thread while the
// main thread keeps the window responsive. Cancel, Escape or closing the window calls
// `cancel` once and then waits for `work` to end; the result is then false. Otherwise true
// once `work` has ended, or what `work` threw is thrown here. The window stays shown until
// `hideStatusWindow`, so that it can tell what to do beside a failure's dialog. When the
// system refuses the thread, `work` runs on this thread with no window, and true follows.
bool runStatusWindow(StatusWindowOwner& owner, const std::function<void()>& work,
                     const std::function<void()>& cancel);
void hideStatusWindow(StatusWindowOwner& owner);

// Called from the worker thread: the line the status window shows, handed to the main
// thread; dropped when no status window is up by then.
void postStatusLine(const std::string& text);
// On the main thread: the line about a failure, shown at once.
void showStatusLine(StatusWindow& window, const std::string& text);

// The program's window class and icon, given to every window shown from now on.
void setWindowIdentity();

} // namespace zorva
