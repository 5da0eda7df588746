#pragma once
// The run log: the course of every run, appended to a file in the installation root, so
// that a player has something to send to support when a run goes wrong.

#include "common.h"

#include <cstdint>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace zorva {

// "2026-12-16T05:45:03Z": the moment in UTC, to the second.
std::string utcTimeStamp(std::time_t moment);

// Appends one line per note to a file, each line the UTC time stamp, a space and the note
// without credentials. A line that would take the file past `sizeBound` first moves the
// file to its name with ".1" appended (replacing the older one there) and starts a new
// one, so the two take at most about twice the bound. The log never changes a run's
// course: a file that cannot be opened, rotated or written is passed over silently.
// Notes may come from any thread; each line is written whole, in append mode, so that
// another process writing the same file never splits it.
class RunLog {
public:
    static constexpr std::uintmax_t defaultSizeBound = std::uintmax_t{1024} * 1024;

    RunLog() = default;
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Starts writing to `file`; until then, and when it cannot be opened, notes go nowhere.
    void open(const fs::path& file, std::uintmax_t sizeBound = defaultSizeBound);
    void note(const std::string& text);

private:
    void rotate();

    std::mutex mutex;
    fs::path path;
    std::ofstream stream;
    std::uintmax_t bound = defaultSizeBound;
    std::uintmax_t size = 0; // what this process knows the file to hold
};

} // namespace zorva
