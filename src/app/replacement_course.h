#pragma once
// Inside app: the updater's replacement, the course an update takes when the server asks for
// another updater version and offers one for this build: the new program takes this one's
// place and continues the run with the same arguments.

#include "run_context.h"
#include "selfupdate.h"

#include <optional>

namespace zorva {

class ReplacementCourse final {
public:
    explicit ReplacementCourse(RunContext& shared)
        : context(shared), fetches(shared, shared.installRoot()) {}
    ReplacementCourse(const ReplacementCourse&) = delete;
    ReplacementCourse& operator=(const ReplacementCourse&) = delete;

    // The program an earlier replacement put aside, removed; one that stays is harmless, and a
    // later run removes it.
    static void removeAsideUpdater() noexcept;

    // While the update checks for updates, through its fetches (whose cancel stops these): the
    // updater of `requiredVersion` the server offers for this build, which offered() then
    // tells. A server that offers none is only logged; so is an offer when this updater lives
    // outside the installation root, which it never writes outside. Throws the failures of the
    // offer's document and of its signature.
    void findOffer(RunContext::Fetches& checking, double requiredVersion);
    bool offered() const { return offer.has_value(); }
    // An updater was on offer, but this one lives outside the installation root.
    bool outsideRoot() const { return updaterOutsideRoot; }

    // Once the player agrees to the offer, the new updater takes this one's place and
    // continues the run: its exit code, or 0 when the player cancels its download; nothing
    // when the player declines it.
    std::optional<int> run();

private:
    std::optional<UpdaterProgram> offeredUpdater(RunContext::Fetches& checking,
                                                 double requiredVersion);
    std::optional<UpdaterProgram> installableHere(std::optional<UpdaterProgram> program);
    // False when the player cancels the download.
    bool takePlace(const UpdaterProgram& program, const fs::path& installed);
    FetchRules onTheUpdatersRoad(FetchRules rules);
    void removeUpdaterDocument() noexcept;

    RunContext& context;
    RunContext::Fetches fetches; // the new program's download, with a cancel of its own
    std::optional<UpdaterProgram> offer;
    bool updaterOutsideRoot = false;
};

} // namespace zorva
