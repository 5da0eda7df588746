/*
 * Stands between a run and the player's view: calls are passed on to the view, and those worth
 * keeping also leave a line in the run log. What is told to the player is logged before the view
 * gets it, so the line is there even if showing it throws. Answers and cancellations are known
 * only once the view returns, so their lines come after.
 */
#include "logged_view.h"

#include <algorithm>
#include <cstdio>

namespace zorva {
namespace {

std::string appliedLine(const AppliedModPak& modPak) {
    // A step too short for the clock still gets a finite speed.
    const double seconds = std::max(modPak.seconds, 0.001);
    char timing[64];
    (void)std::snprintf(timing, sizeof timing, " in %.2f s, %.2f MB/s", modPak.seconds,
                        static_cast<double>(modPak.bytes) / seconds / 1e6);
    // The time printed is the measured one, while the speed uses the raised one: 5,000 bytes in 0
    // s read as "0.00 s, 5.00 MB/s".
    return "Modpak " + std::to_string(modPak.number) + ", " + modPak.name +
           ", applied: " + groupedThousands(modPak.bytes) + " bytes" + timing;
}

} // namespace

bool LoggedView::confirm(const std::string& text) {
    log.note(text);
    // Only a refusal gets a line of its own; a logged question with no such line after it was
    // agreed to.
    const bool answer = shown.confirm(text);
    if (!answer)
        log.note("Answered Cancel");
    return answer;
}

void LoggedView::inform(const std::string& text) {
    log.note(text);
    shown.inform(text);
}

void LoggedView::showFailure(const Failure& failure) {
    log.note(std::string("Failure: ") + failure.what());
    shown.showFailure(failure);
}

bool LoggedView::runFetches(const std::function<void()>& work,
                            const std::function<void()>& cancel) {
    // An exception from the view passes straight through, so only a false result is logged as a
    // cancellation.
    const bool ended = shown.runFetches(work, cancel);
    if (!ended)
        log.note("Cancelled while checking for updates");
    return ended;
}

void LoggedView::reportProgress(const ProgressStep& step) {
    log.note(progressLine(step));
    shown.reportProgress(step);
}

void LoggedView::reportSuccess(const std::string& text) {
    log.note(text);
    shown.reportSuccess(text);
}

void LoggedView::reportFailure(const Failure& failure) {
    log.note(std::string("Failure: ") + failure.what());
    shown.reportFailure(failure);
}

void LoggedView::reportAmount(const StepAmount& amount) { shown.reportAmount(amount); }

void LoggedView::reportNotice(const std::string& text) { shown.reportNotice(text); }

void LoggedView::reportSubject(const std::string& subject) { shown.reportSubject(subject); }

void LoggedView::reportApplied(const AppliedModPak& modPak) {
    log.note(appliedLine(modPak));
    shown.reportApplied(modPak);
}

int LoggedView::runLongWork(const std::function<bool()>& mayStart, std::function<void()> work,
                            WindowEnding ending) {
    // The wrapped ending keeps a pointer to this object, which must therefore live until the view
    // has called it. The caller's ending may be empty, and calling an empty std::function would
    // throw.
    return shown.runLongWork(mayStart, std::move(work),
                             [this, ending = std::move(ending)](bool closedByPlayer) {
                                 if (closedByPlayer)
                                     log.note("Closed by the player");
                                 if (ending)
                                     ending(closedByPlayer);
                             });
}

} // namespace zorva
