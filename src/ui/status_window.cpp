#include "status_window.h"
#include "main_thread_post.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace zorva {

class StatusWindow {
public:
    StatusWindow();
    StatusWindow(const StatusWindow&) = delete;
    StatusWindow& operator=(const StatusWindow&) = delete;

    // Its own size, so that no one takes it for a dialog or the progress window.
    Fl_Double_Window mainWindow{380, 110, "Zorva"};
    Fl_Box line{20, 15, 340, 45};
    Fl_Button cancelButton{260, 68, 100, 28, "Cancel"};
    std::function<void()> cancel;
    bool cancelled = false;
    std::atomic<bool> workEnded{false};
};

namespace {

// The window that is up, if any: a line posted just before the work ended may be handled
// after the window is gone, and then finds none. Main thread only.
StatusWindow* shownWindow = nullptr;

const char* const checkingText = "Checking for updates\xE2\x80\xA6";
const char* const cancellingText = "Cancelling\xE2\x80\xA6";

// Cancel, Escape and closing the window: the work is told once, and the window waits for
// it, so that nothing is left half done behind a run that has ended.
void onCancel(Fl_Widget*, void* data) {
    StatusWindow& window = *static_cast<StatusWindow*>(data);
    if (window.cancelled)
        return;
    window.cancelled = true;
    window.cancelButton.deactivate();
    showStatusLine(window, cancellingText);
    window.cancel();
}

// Runs `work`, keeps what it throws in `failure`, and wakes the main thread when it ends.
std::thread startWorker(StatusWindow& window, const std::function<void()>& work,
                        std::exception_ptr& failure) {
    return std::thread([&window, &work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        window.workEnded = true;
        // Only wakes the main thread, whose loop then sees that the work has ended. A wake
        // that FLTK's full queue refuses is made up for by the loop's own time-out.
        (void)postToMainThread([] {}, Delivery::lossy);
    });
}

} // namespace

StatusWindow::StatusWindow() {
    line.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    line.labelsize(13);
    line.copy_label(checkingText);
    mainWindow.end();
    mainWindow.callback(onCancel, this);
    cancelButton.callback(onCancel, this);
}

void StatusWindowDeleter::operator()(StatusWindow* window) const noexcept {
    if (shownWindow == window)
        shownWindow = nullptr;
    delete window;
}

bool runStatusWindow(StatusWindowOwner& owner, const std::function<void()>& work,
                     const std::function<void()>& cancel) {
    owner.reset(new StatusWindow);
    StatusWindow& window = *owner;
    window.cancel = cancel;
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = startWorker(window, work, failure);
    } catch (const std::system_error&) {
        // The window is a comfort, not a need: without a thread the check runs here, as it
        // would without the window, and its lines find no window to show them.
        owner.reset();
        work();
        return true;
    }
    shownWindow = &window;
    window.mainWindow.show();
    while (!window.workEnded)
        (void)Fl::wait(0.25);
    worker.join();
    if (window.cancelled) {
        hideStatusWindow(owner);
        return false;
    }
    if (failure)
        std::rethrow_exception(failure);
    hideStatusWindow(owner);
    return true;
}

void hideStatusWindow(StatusWindowOwner& owner) {
    if (!owner)
        return;
    owner->mainWindow.hide();
    owner.reset();
    // The window leaves the screen now, not at the next dialog's first wait.
    Fl::flush();
}

void postStatusLine(const std::string& text) {
    // Lossy like a progress step: the next line, or the work's end, comes soon.
    (void)postToMainThread(
        [text] {
            if (shownWindow && !shownWindow->cancelled)
                showStatusLine(*shownWindow, text);
        },
        Delivery::lossy);
}

void showStatusLine(StatusWindow& window, const std::string& text) {
    window.line.copy_label(text.c_str());
    window.line.redraw();
}

} // namespace zorva
