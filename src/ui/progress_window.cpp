#include "ui.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

namespace zorva {

class ProgressWindow {
public:
    explicit ProgressWindow(std::function<void()> workToRun);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    Fl_Double_Window mainWindow{420, 120, "Zorva"};
    Fl_Button startButton{20, 25, 90, 30, "Start"};
    Fl_Progress progressBar{125, 25, 270, 30};
    std::optional<std::thread> worker;
    std::function<void()> work;
    std::function<void()> ending; // called just before the window ends the process
};

namespace {

struct PostedStep {
    ProgressWindow* window;
    ProgressStep step;
};

struct SuccessNotice {
    ProgressWindow* window;
    std::string text;
};

struct FailureNotice {
    ProgressWindow* window;
    std::string text;
};

constexpr auto repostPause = std::chrono::milliseconds(10);

// Closing ends the process at once, whatever the worker is doing. Exit handlers and static
// destructors would run under a worker still mid-transfer or mid-extraction, so none run:
// the process ends as a killed one would, which downloads and document writes survive,
// and the unfinished modpak is not recorded.
void onMainWindowClosed(Fl_Widget*, void* data) {
    const ProgressWindow& window = *static_cast<ProgressWindow*>(data);
    if (window.ending)
        window.ending();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

// Only for a worker that has posted its outcome: it has nothing left to do but end.
void joinEndedWorker(ProgressWindow& window) {
    if (window.worker && window.worker->joinable())
        window.worker->join();
}

void onStartPressed(Fl_Widget*, void* data) {
    ProgressWindow& window = *static_cast<ProgressWindow*>(data);
    window.startButton.deactivate();
    // An earlier worker has posted its failure (Start was inactive until then).
    joinEndedWorker(window);
    try {
        window.worker.emplace([&window] { window.work(); });
    } catch (const std::system_error& error) {
        (void)showConfirmDialog(error.what());
        window.startButton.activate();
    }
}

void applyProgressStep(void* data) {
    const std::unique_ptr<PostedStep> posted(static_cast<PostedStep*>(data));
    ProgressWindow& window = *posted->window;
    if (posted->step.total > 0)
        window.progressBar.maximum(static_cast<float>(posted->step.total));
    window.progressBar.value(static_cast<float>(posted->step.done));
    window.progressBar.copy_label(posted->step.text.c_str());
    window.progressBar.redraw();
}

void finishWithSuccess(void* data) {
    std::unique_ptr<SuccessNotice> notice(static_cast<SuccessNotice*>(data));
    ProgressWindow& window = *notice->window;
    window.mainWindow.hide();
    showInformDialog(notice->text);
    notice.reset();
    // The worker must not still be running while exit destroys static objects.
    joinEndedWorker(window);
    if (window.ending)
        window.ending();
    std::exit(0);
}

void finishWithFailure(void* data) {
    std::unique_ptr<FailureNotice> notice(static_cast<FailureNotice*>(data));
    (void)showConfirmDialog(notice->text);
    notice->window->startButton.activate();
}

// The outcome of a run must reach the window even when FLTK's queue is full for a moment.
template <typename Record>
void postUntilTaken(Fl_Awake_Handler handler, std::unique_ptr<Record> record) {
    while (Fl::awake(handler, record.get()) == -1)
        std::this_thread::sleep_for(repostPause);
    (void)record.release();
}

} // namespace

ProgressWindow::ProgressWindow(std::function<void()> workToRun) : work(std::move(workToRun)) {
    progressBar.minimum(0);
    progressBar.maximum(100);
    progressBar.value(0);
    progressBar.labelsize(12);
    progressBar.copy_label("Waiting");
    progressBar.selection_color(FL_GREEN);
    mainWindow.end();
    mainWindow.set_non_modal();
    mainWindow.callback(onMainWindowClosed, this);
    startButton.callback(onStartPressed, this);
}

ProgressWindow::~ProgressWindow() {
    // No path destroys the window while a worker runs; should one ever do so, the thread
    // object must not end the process from its destructor.
    if (worker && worker->joinable())
        worker->detach();
}

void ProgressWindowDeleter::operator()(ProgressWindow* window) const noexcept { delete window; }

int runProgressWindow(ProgressWindowOwner& owner, std::function<void()> work,
                      std::function<void()> ending) {
    owner.reset(new ProgressWindow(std::move(work)));
    owner->ending = std::move(ending);
    owner->mainWindow.show();
    return Fl::run();
}

void postProgress(ProgressWindow& window, const ProgressStep& step) {
    // Progress is lossy: a step that FLTK's full queue refuses is dropped.
    auto posted = std::make_unique<PostedStep>(PostedStep{&window, step});
    if (Fl::awake(applyProgressStep, posted.get()) != -1)
        (void)posted.release();
}

void postSuccess(ProgressWindow& window, const std::string& text) {
    postUntilTaken(finishWithSuccess,
                   std::make_unique<SuccessNotice>(SuccessNotice{&window, text}));
}

void postFailure(ProgressWindow& window, const std::string& text) {
    postUntilTaken(finishWithFailure,
                   std::make_unique<FailureNotice>(FailureNotice{&window, text}));
}

} // namespace zorva
