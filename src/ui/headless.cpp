#include "headless.h"

#include <iostream>

namespace zorva {

void printMessage(const std::string& text) {
    // Written by length so that any byte, a NUL or a line break included, passes unchanged.
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Each line is handed on at once: a launcher reading the output follows the run as it
    // goes, and a run that is killed has still told everything up to that point.
    std::cout.put('\n').flush();
}

std::string progressLine(const ProgressStep& step) {
    // Numbers as plain decimal text, whatever fill, width or locale the stream carries.
    return "[" + std::to_string(step.done) + "/" + std::to_string(step.total) + "] " + step.text;
}

void printProgress(const ProgressStep& step) { printMessage(progressLine(step)); }

namespace {

// Every message and step a line on standard output; no question waits for an answer.
class HeadlessView final : public PlayerView {
public:
    bool confirm(const std::string& text) override {
        printMessage(text);
        return true;
    }
    void inform(const std::string& text) override { printMessage(text); }
    void showFailure(const Failure& failure) override { printMessage(failure.what()); }
    bool runFetches(const std::function<void()>& work, const std::function<void()>&) override {
        work();
        return true;
    }

    void reportProgress(const ProgressStep& step) override { printProgress(step); }
    void reportSuccess(const std::string& text) override { endLoop(text, 0); }
    void reportFailure(const Failure& failure) override { endLoop(failure.what(), 1); }

    int runLongWork(const std::function<bool()>&, std::function<void()> work,
                    WindowEnding) override {
        work();
        return outcome;
    }

private:
    void endLoop(const std::string& text, int loopOutcome) {
        printMessage(text);
        outcome = loopOutcome;
    }

    int outcome = 0;
};

} // namespace

std::unique_ptr<PlayerView> makeHeadlessView() { return std::make_unique<HeadlessView>(); }

} // namespace zorva
