#pragma once
// Inside app: the check of the installation, the course of a --verify or --repair run.

#include "apply.h"
#include "run_context.h"
#include "verify.h"

#include <string>
#include <vector>

namespace zorva {

// Checks the installation against the release's content index and, for a repair, puts back
// the files that are missing or differ. It reads zorvaconfig.json without stamping it,
// fetches what it needs into the updater's working folder behind the status window and takes
// it away again: the installation changes only where a repair puts a file back. The check and
// the repair run behind the progress window when windowed.
class CheckCourse final {
public:
    explicit CheckCourse(RunContext& shared)
        : context(shared), fetches(shared, shared.installRoot() / earlyDownloadFolderName) {}
    CheckCourse(const CheckCourse&) = delete;
    CheckCourse& operator=(const CheckCourse&) = delete;

    // Returns the exit code: 0 when every file matches or was repaired, or the player
    // cancelled; 2 when files differ; 1 when the check could not be made. Throws what ends
    // the run before the check begins.
    int run();

private:
    // The fetches that decide the course, on the status window's worker; the player's cancel
    // stops them at the next chance.
    void fetchCheckDocuments();
    void checkAndRepair() noexcept;
    std::vector<std::string> checkedDetails(const CheckResult& checked);
    std::string repairAndTell(const CheckResult& checked);
    void fetchModPak(const ModPakEntry& modPak, const fs::path& destination);
    std::string resultText(const std::string& summary,
                           const std::vector<std::string>& details) const;
    void removeCheckDocuments() noexcept;

    RunContext& context;
    RunContext::Fetches fetches; // into the working folder; cancelled while fetching there
    UpdatePlan plan;             // the published and the applied modpaks
    ContentIndex contentIndex;   // the release's, as fetched
    int outcome = 0;             // the exit code, once checked
};

} // namespace zorva
