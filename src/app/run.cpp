#include "check_course.h"
#include "player_help.h"
#include "run_context.h"
#include "system_name.h"
#include "update_course.h"

#include <exception>
#include <iostream>
#include <system_error>

namespace zorva {
namespace {

// The release key the operator built into the updater; empty when none was.
const char* const builtInKey = ZORVA_TRUSTED_KEY;

// A path for the log, which must never end a run: one the system cannot write as text is
// told as such.
std::string loggedPath(const fs::path& path) {
    try {
        return narrowFromPath(path);
    } catch (const Failure&) {
        return "(a path that cannot be written as text)";
    }
}

Failure invalidConfiguredRate(const std::string& written) {
    return Failure("Invalid limitRate in zorvaconfig.json: " + written +
                   " (bytes per second, at least 2K, as in 500K or 2M)");
}

} // namespace

std::string exitLine(int code) { return "Exit code " + std::to_string(code); }

int RunContext::run() {
    const int code = runCourse();
    runLog.note(exitLine(code));
    return code;
}

int RunContext::runCourse() {
    try {
        // A missing configuration is told before anything is created. The log opens next,
        // so that a second updater refused by the lock tells why in it too; the lock comes
        // before anything else is written, so that such an updater changes nothing else.
        requireLocalConfig(root);
        startLog();
        installationLock = lockInstallation(root);
        if (parsed.check != InstallationCheck::none)
            return CheckCourse(*this).run();
        return UpdateCourse(*this).run();
    } catch (const std::exception& failure) {
        loggedView.showFailure(asFailure(failure));
        return 1;
    }
}

// A player who only starts the program sets the cap once in zorvaconfig.json; the command
// line holds over it.
void RunContext::useConfiguration(LocalConfig local) {
    configuration = std::move(local);
    if (parsed.rateLimit)
        return;
    // A rate is a string such as "2M"; a number, true or null is no rate either.
    if (configuration.limitRateOfAnotherForm)
        throw invalidConfiguredRate(*configuration.limitRateOfAnotherForm);
    if (!configuration.limitRate)
        return;
    const std::optional<std::uint64_t> rate = rateFromText(*configuration.limitRate);
    if (!rate)
        throw invalidConfiguredRate(*configuration.limitRate);
    downloader.setRateLimit(*rate);
}

std::optional<PublicKey> RunContext::trustedKey() const { return loadTrustedKey(root, builtInKey); }

void RunContext::startLog() {
    const fs::path logFile = root / runLogName;
    if (runLog.open(logFile) == RunLog::Opening::refused)
        std::cerr << "No run log this time: " << loggedPath(logFile)
                  << " is a link or a special file, not a regular file\n";
    // Support reads the root as the system saw it, whatever folder the updater started in.
    std::error_code error;
    const fs::path absoluteRoot = fs::absolute(root, error);
    std::string line = "Zorva Updater " + versionText(updaterVersion) + " starts a " +
                       (parsed.headless ? "headless" : "windowed") + " run in " +
                       loggedPath(error ? root : absoluteRoot);
    if (parsed.sourceDir)
        line += " with the source directory " + loggedPath(*parsed.sourceDir);
    runLog.note(line + " (system: " + systemName() + ")");
    // Retries and resumed downloads happen inside a step; the log tells their details.
    downloader.setTransferNotes([this](const std::string& note) { runLog.note(note); });
    // The player sees them too, in plain words, under the bar or in the status window.
    downloader.setTransferEvents(
        [this](const TransferEvent& event) { loggedView.reportNotice(transferNoticeText(event)); });
}

} // namespace zorva
