#pragma once
// What the modpak loop tells as it goes, and the one interface it tells it through: the
// headless lines, the progress window and the run log each implement it.

#include "failure.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorva {

// One step of a course: `done` of its `total` steps, and what the step does.
struct ProgressStep {
    std::int32_t done = 0;
    std::int32_t total = 0;
    std::string text;
};

// How far the step under way has come in bytes: a download's bytes received of those it
// will bring, an extraction's archive bytes read of the archive's size, or a check's bytes
// of the installation's files read and hashed of all it will read. A total of 0 is not known.
struct StepAmount {
    enum class Kind { Download, Unpack, Check };
    Kind kind = Kind::Download;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// A modpak once applied: what support asks about when a run was slow.
struct AppliedModPak {
    std::string name; // as published
    std::int32_t number = 0;
    std::uint64_t bytes = 0; // the modpak as fetched
    double seconds = 0.0;    // from its preparation to its record
};

// Where the loop tells its course: printed in a headless run, shown by the progress
// window in a windowed one. Implementations never throw and never wait for the user; the
// window's final report may wait while the window's queue of posted records is full.
class RunReports {
public:
    virtual ~RunReports() = default;
    virtual void reportProgress(const ProgressStep& step) = 0;
    virtual void reportSuccess(const std::string& text) = 0;
    // The failure that ended the loop: its message, and its kind for what to do about it.
    virtual void reportFailure(const Failure& failure) = 0;
    // Within a step, as often as bytes move; only a window shows it.
    virtual void reportAmount(const StepAmount&) {}
    // A passing event within a step that the player should see, such as a retry; only a
    // window shows it.
    virtual void reportNotice(const std::string&) {}
    // What the steps from here on work on, shown beside their amounts: "maps.7z (2 of 4)";
    // empty for nothing. Only a window shows it.
    virtual void reportSubject(const std::string&) {}
    // A modpak applied, just before its step says so; its record follows once its files are
    // on the disk. Only the log keeps it.
    virtual void reportApplied(const AppliedModPak&) {}
    // The plain files the modpak numbered so put in the installation root, just before
    // reportApplied; only a tool that follows which modpak wrote each file keeps them.
    virtual void reportWritten(std::int32_t /*modPakNum*/, const std::vector<fs::path>& /*files*/) {
    }
};

} // namespace zorva
