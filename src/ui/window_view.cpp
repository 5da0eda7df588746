#include "ui.h"

#include <FL/Fl.H>

namespace zorva {
namespace {

// Every message a dialog; the loop runs behind the progress window, which it posts to.
class WindowView final : public PlayerView {
public:
    WindowView() {
        // Makes this thread FLTK's main thread, so the worker's posts can wake it.
        Fl::lock();
    }

    bool confirm(const std::string& text) override { return showConfirmDialog(text); }
    void inform(const std::string& text) override { showInformDialog(text); }
    void showFailure(const std::string& text) override { (void)showConfirmDialog(text); }

    void reportProgress(const ProgressStep& step) override { postProgress(*window, step); }
    void reportSuccess(const std::string& text) override { postSuccess(*window, text); }
    void reportFailure(const std::string& text) override { postFailure(*window, text); }
    void reportAmount(const StepAmount& amount) override { postAmount(*window, amount); }

    int runModPakLoop(const std::function<bool()>& mayStart, std::function<void()> work,
                      std::function<void()> ending) override {
        if (!mayStart())
            return 0;
        return runProgressWindow(window, std::move(work), std::move(ending));
    }

private:
    ProgressWindowOwner window;
};

} // namespace

std::unique_ptr<PlayerView> makeWindowView() { return std::make_unique<WindowView>(); }

} // namespace zorva
