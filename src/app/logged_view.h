#pragma once
// Inside app: the view a run talks to, which writes what the player is told into the run log
// before the player's own view shows it.

#include "runlog.h"
#include "ui.h"

namespace zorva {

class LoggedView final : public PlayerView {
public:
    LoggedView(RunLog& runLog, PlayerView& playerView) : log(runLog), shown(playerView) {}

    bool confirm(const std::string& text) override;
    void inform(const std::string& text) override;
    void showFailure(const Failure& failure) override;
    bool runFetches(const std::function<void()>& work,
                    const std::function<void()>& cancel) override;
    void reportProgress(const ProgressStep& step) override;
    void reportSuccess(const std::string& text) override;
    void reportFailure(const Failure& failure) override;
    // Amounts are not logged: they come as often as bytes move.
    void reportAmount(const StepAmount& amount) override;
    // The log has the transfer's own notes already.
    void reportNotice(const std::string& text) override;
    void reportSubject(const std::string& subject) override;
    // "Modpak 2, maps.7z, applied: 12,582,912 bytes in 6.30 s, 2.00 MB/s".
    void reportApplied(const AppliedModPak& modPak) override;
    int runLongWork(const std::function<bool()>& mayStart, std::function<void()> work,
                    WindowEnding ending) override;

private:
    RunLog& log;
    PlayerView& shown;
};

} // namespace zorva
