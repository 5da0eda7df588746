#include "app.h"

namespace zorva {

RunContext::RunContext(Options parsedOptions)
    : options(std::move(parsedOptions)), installRoot(options.root) {}

// The window goes first, before libcurl's clean-up.
RunContext::~RunContext() = default;

bool RunContext::confirm(const std::string& text) {
    log.note(text);
    const bool answer = ask(text);
    if (!answer)
        log.note("Answered Cancel");
    return answer;
}

bool RunContext::ask(const std::string& text) {
    if (!options.headless)
        return showConfirmDialog(text);
    printMessage(text);
    return true;
}

void RunContext::showFailure(const std::string& text) {
    log.note("Failure: " + text);
    (void)ask(text);
}

void RunContext::inform(const std::string& text) {
    log.note(text);
    if (options.headless)
        printMessage(text);
    else
        showInformDialog(text);
}

void RunContext::reportProgress(const ProgressStep& step) {
    log.note(progressLine(step));
    if (options.headless)
        printProgress(step);
    else
        postProgress(*window, step);
}

void RunContext::reportSuccess(const std::string& text) {
    log.note(text);
    if (options.headless)
        endHeadlessLoop(text, 0);
    else
        postSuccess(*window, text);
}

void RunContext::reportFailure(const std::string& text) {
    log.note("Failure: " + text);
    if (options.headless)
        endHeadlessLoop(text, 1);
    else
        postFailure(*window, text);
}

// Only the window shows how far a step has come; the headless lines stay as they are.
void RunContext::reportAmount(const StepAmount& amount) {
    if (!options.headless)
        postAmount(*window, amount);
}

void RunContext::endHeadlessLoop(const std::string& text, std::int32_t outcome) {
    (void)ask(text);
    exitCode = outcome;
}

UpdateTarget RunContext::updateTarget() {
    UpdateTarget target{
        installRoot, config.url,
        [this](const std::string& url, const fs::path& destination, const FetchRules& rules) {
            fetchFile(downloader, options.sourceDir, url, destination, rules);
        }};
    if (signedRelease)
        target.checkManifest = [this](const std::string& name) { checkSignature(name); };
    return target;
}

void RunContext::checkSignature(const std::string& manifestName) {
    signedRelease->checkManifest(manifestName, [this](const std::string& signatureName) {
        fetchFile(downloader, options.sourceDir, config.url + signatureName,
                  installRoot / signatureName, FetchRules{signatureSizeLimit, {}});
    });
}

} // namespace zorva
