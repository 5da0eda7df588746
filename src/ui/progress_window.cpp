// The progress window: its widgets and what they show belong to the main thread; its worker
// reaches them only through posts (main_thread_post.h) and the state they share
// (shared_progress.h).
#include "progress_window.h"
#include "amount_text.h"
#include "dialogs.h"
#include "main_thread_post.h"
#include "shared_progress.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

namespace zorva {

class ProgressWindow {
public:
    ProgressWindow(std::function<void()> workToRun, WindowEnding whenEnding);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    void show() { mainWindow.show(); }

    // Worker thread: what the run tells, each handed to the main thread.
    void postStep(const ProgressStep& step);
    void postAmount(const StepAmount& amount);
    void postSubject(const std::string& subject);
    void postNotice(const std::string& text, std::chrono::milliseconds lasting);
    void postSuccess(const std::string& text);
    void postFailure(const std::string& text, const std::string& hint);

private:
    // Main thread, all of them.
    static void onClosed(Fl_Widget*, void* data);
    static void onStartPressed(Fl_Widget*, void* data);
    void start();
    void joinWorker();
    void showStep(const ProgressStep& step, std::uint64_t number);
    void showAmount();
    void showNotice(const std::string& text, std::chrono::milliseconds lasting, std::uint64_t step);
    void finishWithSuccess(const std::string& text);
    void finishWithFailure(const std::string& text, const std::string& hint);
    std::optional<double> bytesPerSecond(const StepAmount& amount);
    void showBarOnly();
    void showBar(const std::string& underTheBar);

    // The widgets and what they show: the main thread's alone.
    Fl_Double_Window mainWindow{420, 120, "Zorva"};
    Fl_Button startButton{20, 25, 90, 30, "Start"};
    Fl_Progress progressBar{125, 25, 270, 30};
    // Under the bar, which is too narrow for the step's text and its amounts together; as
    // wide as the window, for the modpak's name and what to do after a failure.
    Fl_Box amountLine{20, 60, 380, 48};

    // The step shown, and how far the bar has come: it never moves back within a run.
    std::uint64_t shownStep = 0;
    std::string stepText;
    std::string stepSubject;
    std::int32_t stepDone = 0;
    double barPosition = 0.0;
    // A notice stands in the amounts' place until then.
    std::chrono::steady_clock::time_point noticeUntil;
    // Where the amounts of the shown step started, for their speed.
    struct RateStart {
        std::chrono::steady_clock::time_point time;
        std::uint64_t done = 0;
        StepAmount::Kind kind = StepAmount::Kind::Download;
    };
    std::optional<RateStart> rateStart;

    WindowEnding ending; // called just before the window ends the process
    // What the worker runs, set once before it starts.
    std::function<void()> work;
    // Shared with the worker, under its own locking.
    SharedProgress shared;
    std::thread worker;
};

namespace {

// A speed measured over less than this would jump about.
constexpr auto rateSettling = std::chrono::milliseconds(500);

// A step's bytes move the bar through the half of the step that is theirs: a download the
// first half towards the next step, the unpacking of its archive the second; a check of the
// installation's files, a step of its own, fills the whole of it.
double positionWithin(const StepAmount& amount) {
    const double share =
        amount.total == 0
            ? 0.0
            : std::min(1.0, static_cast<double>(amount.done) / static_cast<double>(amount.total));
    switch (amount.kind) {
    case StepAmount::Kind::Download:
        return share / 2;
    case StepAmount::Kind::Unpack:
        return 0.5 + share / 2;
    case StepAmount::Kind::Check:
        break;
    }
    return share;
}

} // namespace

ProgressWindow::ProgressWindow(std::function<void()> workToRun, WindowEnding whenEnding)
    : ending(std::move(whenEnding)), work(std::move(workToRun)) {
    progressBar.minimum(0);
    progressBar.maximum(100);
    progressBar.value(0);
    progressBar.labelsize(12);
    progressBar.copy_label("Waiting");
    progressBar.selection_color(FL_GREEN);
    amountLine.labelsize(12);
    amountLine.align(FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    mainWindow.end();
    mainWindow.set_non_modal();
    mainWindow.callback(onClosed, this);
    startButton.callback(onStartPressed, this);
}

// The windowed run ends the process from a callback, so this comes only after the event loop
// has returned: a worker still running is waited for, never left to run on without a window.
ProgressWindow::~ProgressWindow() { joinWorker(); }

// Closing ends the process at once, whatever the worker is doing. Exit handlers and static
// destructors would run under a worker still mid-transfer or mid-extraction, so none run:
// the process ends as a killed one would, which downloads and document writes survive,
// and the unfinished modpak is not recorded.
void ProgressWindow::onClosed(Fl_Widget*, void* data) {
    const ProgressWindow& window = *static_cast<ProgressWindow*>(data);
    if (window.ending)
        window.ending(true);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

void ProgressWindow::onStartPressed(Fl_Widget*, void* data) {
    static_cast<ProgressWindow*>(data)->start();
}

void ProgressWindow::start() {
    startButton.deactivate();
    // An earlier worker has posted its failure (Start was inactive until then).
    joinWorker();
    try {
        worker = std::thread([this] { work(); });
    } catch (const std::system_error& error) {
        (void)showConfirmDialog(error.what());
        startButton.activate();
    }
}

// While the window lives, only for a worker that has posted its outcome: it has nothing left
// to do but end.
void ProgressWindow::joinWorker() {
    if (worker.joinable())
        worker.join();
}

void ProgressWindow::showBarOnly() {
    progressBar.value(static_cast<float>(barPosition));
    progressBar.copy_label(stepText.c_str());
    progressBar.redraw();
}

void ProgressWindow::showBar(const std::string& underTheBar) {
    showBarOnly();
    amountLine.copy_label(underTheBar.c_str());
    amountLine.redraw();
}

void ProgressWindow::showStep(const ProgressStep& step, std::uint64_t number) {
    if (step.total > 0)
        progressBar.maximum(static_cast<float>(step.total));
    // A step behind the shown one starts a new run.
    barPosition =
        step.done < stepDone ? step.done : std::max(barPosition, static_cast<double>(step.done));
    shownStep = number;
    stepText = step.text;
    stepDone = step.done;
    noticeUntil = {};
    rateStart.reset();
    showBar("");
}

std::optional<double> ProgressWindow::bytesPerSecond(const StepAmount& amount) {
    const auto now = std::chrono::steady_clock::now();
    if (!rateStart || rateStart->kind != amount.kind || amount.done < rateStart->done) {
        rateStart = RateStart{now, amount.done, amount.kind};
        return std::nullopt;
    }
    const auto elapsed = now - rateStart->time;
    if (elapsed < rateSettling)
        return std::nullopt;
    return static_cast<double>(amount.done - rateStart->done) /
           std::chrono::duration<double>(elapsed).count();
}

void ProgressWindow::showAmount() {
    const SharedProgress::Latest latest = shared.takeAmount();
    if (latest.step != shownStep)
        return;
    const StepAmount& amount = latest.amount;
    barPosition = std::max(barPosition, stepDone + positionWithin(amount));
    const std::string text = amountText(amount, bytesPerSecond(amount));
    if (std::chrono::steady_clock::now() < noticeUntil)
        showBarOnly();
    else if (stepSubject.empty())
        showBar(text);
    else
        showBar(stepSubject + " \xC2\xB7 " + text);
}

void ProgressWindow::showNotice(const std::string& text, std::chrono::milliseconds lasting,
                                std::uint64_t step) {
    if (step != shownStep)
        return;
    noticeUntil = std::chrono::steady_clock::now() + lasting;
    showBar(text);
}

void ProgressWindow::finishWithSuccess(const std::string& text) {
    mainWindow.hide();
    showInformDialog(text);
    // The worker must not still be running while exit destroys static objects.
    joinWorker();
    if (ending)
        ending(false);
    std::exit(0);
}

void ProgressWindow::finishWithFailure(const std::string& text, const std::string& hint) {
    if (!hint.empty()) {
        // Beside the dialog and after it, until Start brings the next step.
        noticeUntil = std::chrono::steady_clock::time_point::max();
        showBar(hint);
    }
    (void)showConfirmDialog(text);
    startButton.activate();
}

void ProgressWindow::postStep(const ProgressStep& step) {
    const std::uint64_t number = shared.nextStep();
    (void)postToMainThread([this, step, number] { showStep(step, number); }, Delivery::lossy);
}

void ProgressWindow::postAmount(const StepAmount& amount) {
    shared.offerAmount(
        amount, [this] { return postToMainThread([this] { showAmount(); }, Delivery::lossy); });
}

// Lossy like a step: without it the amounts are shown alone.
void ProgressWindow::postSubject(const std::string& subject) {
    (void)postToMainThread([this, subject] { stepSubject = subject; }, Delivery::lossy);
}

void ProgressWindow::postNotice(const std::string& text, std::chrono::milliseconds lasting) {
    const std::uint64_t step = shared.currentStep();
    (void)postToMainThread([this, text, lasting, step] { showNotice(text, lasting, step); },
                           Delivery::lossy);
}

void ProgressWindow::postSuccess(const std::string& text) {
    (void)postToMainThread([this, text] { finishWithSuccess(text); }, Delivery::untilTaken);
}

void ProgressWindow::postFailure(const std::string& text, const std::string& hint) {
    (void)postToMainThread([this, text, hint] { finishWithFailure(text, hint); },
                           Delivery::untilTaken);
}

void ProgressWindowDeleter::operator()(ProgressWindow* window) const noexcept { delete window; }

int runProgressWindow(ProgressWindowOwner& owner, std::function<void()> work, WindowEnding ending) {
    owner.reset(new ProgressWindow(std::move(work), std::move(ending)));
    owner->show();
    return Fl::run();
}

void postProgress(ProgressWindow& window, const ProgressStep& step) { window.postStep(step); }

void postAmount(ProgressWindow& window, const StepAmount& amount) { window.postAmount(amount); }

void postSuccess(ProgressWindow& window, const std::string& text) { window.postSuccess(text); }

void postFailure(ProgressWindow& window, const std::string& text, const std::string& hint) {
    window.postFailure(text, hint);
}

void postSubject(ProgressWindow& window, const std::string& subject) {
    window.postSubject(subject);
}

void postNotice(ProgressWindow& window, const std::string& text,
                std::chrono::milliseconds lasting) {
    window.postNotice(text, lasting);
}

} // namespace zorva
