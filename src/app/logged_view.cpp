#include "logged_view.h"

namespace zorva {

bool LoggedView::confirm(const std::string& text) {
    log.note(text);
    const bool answer = shown.confirm(text);
    if (!answer)
        log.note("Answered Cancel");
    return answer;
}

void LoggedView::inform(const std::string& text) {
    log.note(text);
    shown.inform(text);
}

void LoggedView::showFailure(const std::string& text) {
    log.note("Failure: " + text);
    shown.showFailure(text);
}

bool LoggedView::runCheck(const std::function<void()>& work, const std::function<void()>& cancel) {
    const bool ended = shown.runCheck(work, cancel);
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

void LoggedView::reportFailure(const std::string& text) {
    log.note("Failure: " + text);
    shown.reportFailure(text);
}

void LoggedView::reportAmount(const StepAmount& amount) { shown.reportAmount(amount); }

void LoggedView::reportNotice(const std::string& text) { shown.reportNotice(text); }

void LoggedView::reportSubject(const std::string& subject) { shown.reportSubject(subject); }

int LoggedView::runModPakLoop(const std::function<bool()>& mayStart, std::function<void()> work,
                              WindowEnding ending) {
    return shown.runModPakLoop(mayStart, std::move(work),
                               [this, ending = std::move(ending)](bool closedByPlayer) {
                                   if (closedByPlayer)
                                       log.note("Closed by the player");
                                   if (ending)
                                       ending(closedByPlayer);
                               });
}

} // namespace zorva
