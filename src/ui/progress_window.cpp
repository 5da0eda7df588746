#include "ui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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
    // Under the bar, which is too narrow for the step's text and its amounts together; as
    // wide as the window, for the modpak's name and what to do after a failure.
    Fl_Box amountLine{20, 60, 380, 48};
    std::optional<std::thread> worker;
    std::function<void()> work;
    WindowEnding ending; // called just before the window ends the process

    // The step shown, and how far the bar has come: it never moves back within a run.
    std::uint64_t shownStep = 0;
    std::string stepText;
    std::string stepSubject;
    std::int32_t stepDone = 0;
    // A notice stands in the amounts' place until then.
    std::chrono::steady_clock::time_point noticeUntil;
    double barPosition = 0.0;
    // Where the amounts of the shown step started, for their speed.
    struct RateStart {
        std::chrono::steady_clock::time_point time;
        std::uint64_t done = 0;
        StepAmount::Kind kind = StepAmount::Kind::Download;
    };
    std::optional<RateStart> rateStart;

    // Shared with the worker: the steps it has posted, and the latest amount, which waits
    // here until the main thread takes it, so that at most one is ever in FLTK's queue.
    std::atomic<std::uint64_t> postedSteps{0};
    std::mutex amountMutex;
    StepAmount latestAmount;
    std::uint64_t latestAmountStep = 0;
    bool amountPosted = false;
    std::chrono::steady_clock::time_point lastAmountPost;
};

namespace {

struct PostedStep {
    ProgressWindow* window;
    ProgressStep step;
    std::uint64_t sequence;
};

struct SuccessNotice {
    ProgressWindow* window;
    std::string text;
};

struct FailureNotice {
    ProgressWindow* window;
    std::string text;
    std::string hint;
};

struct PostedNotice {
    ProgressWindow* window;
    std::string text;
    std::chrono::milliseconds lasting;
    std::uint64_t step;
};

constexpr auto repostPause = std::chrono::milliseconds(10);
// Often enough to look smooth, rarely enough to cost nothing.
constexpr auto amountInterval = std::chrono::milliseconds(100);
// A speed measured over less than this would jump about.
constexpr auto rateSettling = std::chrono::milliseconds(500);

// Closing ends the process at once, whatever the worker is doing. Exit handlers and static
// destructors would run under a worker still mid-transfer or mid-extraction, so none run:
// the process ends as a killed one would, which downloads and document writes survive,
// and the unfinished modpak is not recorded.
void onMainWindowClosed(Fl_Widget*, void* data) {
    const ProgressWindow& window = *static_cast<ProgressWindow*>(data);
    if (window.ending)
        window.ending(true);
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

void showBarOnly(ProgressWindow& window) {
    window.progressBar.value(static_cast<float>(window.barPosition));
    window.progressBar.copy_label(window.stepText.c_str());
    window.progressBar.redraw();
}

void showBar(ProgressWindow& window, const std::string& amount) {
    showBarOnly(window);
    window.amountLine.copy_label(amount.c_str());
    window.amountLine.redraw();
}

void applyProgressStep(void* data) {
    const std::unique_ptr<PostedStep> posted(static_cast<PostedStep*>(data));
    ProgressWindow& window = *posted->window;
    const ProgressStep& step = posted->step;
    if (step.total > 0)
        window.progressBar.maximum(static_cast<float>(step.total));
    // A step behind the shown one starts a new run.
    window.barPosition = step.done < window.stepDone
                             ? step.done
                             : std::max(window.barPosition, static_cast<double>(step.done));
    window.shownStep = posted->sequence;
    window.stepText = step.text;
    window.stepDone = step.done;
    window.noticeUntil = {};
    window.rateStart.reset();
    showBar(window, "");
}

// A step's bytes move the bar through the half of the step that is theirs: a download the
// first half towards the next step, the unpacking of its archive the second.
double positionWithin(const StepAmount& amount) {
    const double share =
        amount.total == 0
            ? 0.0
            : std::min(1.0, static_cast<double>(amount.done) / static_cast<double>(amount.total));
    return amount.kind == StepAmount::Kind::Download ? share / 2 : 0.5 + share / 2;
}

std::optional<double> bytesPerSecond(ProgressWindow& window, const StepAmount& amount) {
    const auto now = std::chrono::steady_clock::now();
    if (!window.rateStart || window.rateStart->kind != amount.kind ||
        amount.done < window.rateStart->done) {
        window.rateStart = ProgressWindow::RateStart{now, amount.done, amount.kind};
        return std::nullopt;
    }
    const auto elapsed = now - window.rateStart->time;
    if (elapsed < rateSettling)
        return std::nullopt;
    return static_cast<double>(amount.done - window.rateStart->done) /
           std::chrono::duration<double>(elapsed).count();
}

void applyAmount(void* data) {
    ProgressWindow& window = *static_cast<ProgressWindow*>(data);
    StepAmount amount;
    std::uint64_t step = 0;
    {
        const std::lock_guard<std::mutex> lock(window.amountMutex);
        amount = window.latestAmount;
        step = window.latestAmountStep;
        window.amountPosted = false;
    }
    if (step != window.shownStep)
        return;
    window.barPosition = std::max(window.barPosition, window.stepDone + positionWithin(amount));
    const std::string text = amountText(amount, bytesPerSecond(window, amount));
    if (std::chrono::steady_clock::now() < window.noticeUntil)
        showBarOnly(window);
    else if (window.stepSubject.empty())
        showBar(window, text);
    else
        showBar(window, window.stepSubject + " \xC2\xB7 " + text);
}

void applySubject(void* data) {
    const std::unique_ptr<PostedNotice> posted(static_cast<PostedNotice*>(data));
    posted->window->stepSubject = posted->text;
}

void applyNotice(void* data) {
    const std::unique_ptr<PostedNotice> posted(static_cast<PostedNotice*>(data));
    ProgressWindow& window = *posted->window;
    if (posted->step != window.shownStep)
        return;
    window.noticeUntil = std::chrono::steady_clock::now() + posted->lasting;
    showBar(window, posted->text);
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
        window.ending(false);
    std::exit(0);
}

void finishWithFailure(void* data) {
    std::unique_ptr<FailureNotice> notice(static_cast<FailureNotice*>(data));
    ProgressWindow& window = *notice->window;
    if (!notice->hint.empty()) {
        // Beside the dialog and after it, until Start brings the next step.
        window.noticeUntil = std::chrono::steady_clock::time_point::max();
        showBar(window, notice->hint);
    }
    (void)showConfirmDialog(notice->text);
    window.startButton.activate();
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
    amountLine.labelsize(12);
    amountLine.align(FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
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

int runProgressWindow(ProgressWindowOwner& owner, std::function<void()> work, WindowEnding ending) {
    owner.reset(new ProgressWindow(std::move(work)));
    owner->ending = std::move(ending);
    owner->mainWindow.show();
    return Fl::run();
}

void postProgress(ProgressWindow& window, const ProgressStep& step) {
    // Progress is lossy: a step that FLTK's full queue refuses is dropped.
    auto posted = std::make_unique<PostedStep>(PostedStep{&window, step, ++window.postedSteps});
    if (Fl::awake(applyProgressStep, posted.get()) != -1)
        (void)posted.release();
}

void postAmount(ProgressWindow& window, const StepAmount& amount) {
    // The main thread holds the lock only to copy the amount; rather than wait for it, the
    // worker leaves this amount out, and the next one comes soon.
    const std::unique_lock<std::mutex> lock(window.amountMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    window.latestAmount = amount;
    window.latestAmountStep = window.postedSteps.load();
    const auto now = std::chrono::steady_clock::now();
    if (window.amountPosted || now - window.lastAmountPost < amountInterval)
        return;
    if (Fl::awake(applyAmount, &window) != -1) {
        window.amountPosted = true;
        window.lastAmountPost = now;
    }
}

void postSuccess(ProgressWindow& window, const std::string& text) {
    postUntilTaken(finishWithSuccess,
                   std::make_unique<SuccessNotice>(SuccessNotice{&window, text}));
}

void postFailure(ProgressWindow& window, const std::string& text, const std::string& hint) {
    postUntilTaken(finishWithFailure,
                   std::make_unique<FailureNotice>(FailureNotice{&window, text, hint}));
}

void postSubject(ProgressWindow& window, const std::string& subject) {
    // Lossy like a step: without it the amounts are shown alone.
    auto posted = std::make_unique<PostedNotice>(
        PostedNotice{&window, subject, {}, window.postedSteps.load()});
    if (Fl::awake(applySubject, posted.get()) != -1)
        (void)posted.release();
}

void postNotice(ProgressWindow& window, const std::string& text,
                std::chrono::milliseconds lasting) {
    // Lossy like a step: a notice that FLTK's full queue refuses is dropped.
    auto posted = std::make_unique<PostedNotice>(
        PostedNotice{&window, text, lasting, window.postedSteps.load()});
    if (Fl::awake(applyNotice, posted.get()) != -1)
        (void)posted.release();
}

} // namespace zorva
