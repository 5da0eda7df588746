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

int LoggedView::runModPakLoop(const std::function<bool()>& mayStart, std::function<void()> work,
                              std::function<void()> ending) {
    return shown.runModPakLoop(mayStart, std::move(work), std::move(ending));
}

} // namespace zorva
