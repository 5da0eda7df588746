#include "dialogs.h"
#include "progress_window.h"
#include "status_window.h"

#include <FL/Fl.H>

namespace zorva {
namespace {

// A passing notice before the progress window stands until the next one; in the window it
// gives way to the amounts after this long.
constexpr auto noticeLasting = std::chrono::seconds(5);

// Every message a dialog; the fetches before the questions run behind the status window,
// and the long work behind the progress window, which both take the worker's posts.
class WindowView final : public PlayerView {
public:
    explicit WindowView(FailureHint failureHint) : hint(std::move(failureHint)) {
        // Makes this thread FLTK's main thread, so the worker's posts can wake it.
        Fl::lock();
        setWindowIdentity();
    }

    bool confirm(const std::string& text) override {
        hideStatusWindow(status);
        return showConfirmDialog(text);
    }
    void inform(const std::string& text) override {
        hideStatusWindow(status);
        showInformDialog(text);
    }
    void showFailure(const Failure& failure) override {
        // Before the progress window exists, the status window tells what to do.
        if (status)
            showStatusLine(*status, hint(failure));
        (void)showConfirmDialog(failure.what());
        hideStatusWindow(status);
    }

    bool runFetches(const std::function<void()>& work,
                    const std::function<void()>& cancel) override {
        fetching = true;
        try {
            const bool ended = runStatusWindow(status, work, cancel);
            fetching = false;
            return ended;
        } catch (...) {
            fetching = false;
            throw;
        }
    }

    void reportProgress(const ProgressStep& step) override { postProgress(*window, step); }
    void reportSuccess(const std::string& text) override { postSuccess(*window, text); }
    void reportFailure(const Failure& failure) override {
        postFailure(*window, failure.what(), hint(failure));
    }
    void reportAmount(const StepAmount& amount) override { postAmount(*window, amount); }
    void reportSubject(const std::string& subject) override { postSubject(*window, subject); }
    void reportNotice(const std::string& text) override {
        if (fetching)
            postStatusLine(text);
        else if (window)
            postNotice(*window, text, noticeLasting);
    }

    int runLongWork(const std::function<bool()>& mayStart, std::function<void()> work,
                    WindowEnding ending) override {
        if (!mayStart())
            return 0;
        return runProgressWindow(window, std::move(work), std::move(ending));
    }

private:
    FailureHint hint;
    StatusWindowOwner status;
    // Set on the main thread before the fetches' worker starts and after it has ended.
    bool fetching = false;
    ProgressWindowOwner window;
};

} // namespace

std::unique_ptr<PlayerView> makeWindowView(FailureHint hint) {
    return std::make_unique<WindowView>(std::move(hint));
}

} // namespace zorva
