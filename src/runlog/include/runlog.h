#pragma once
// The run log: the course of every run, appended to a file in the installation root, so
// that a player has something to send to support when a run goes wrong. The log never shows a
// credential, never grows past its bounds, never writes through a link or into a special file,
// and never changes the course of the run it tells: a log it cannot write is passed over.

#include "common.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zorva {

class AppendOnlyFile;

// Six lower-case hexadecimal digits drawn at random: short enough to read in every line, and
// two runs that share a log draw the same one once in about 16 million.
std::string newRunId();

// Appends one line per note to a file, each line the UTC time (rfc3339Text), a space, the run
// id and a space when the log has one, and the note without credentials. A note longer than
// `lineBound` bytes is cut there, and the line says so and how much was cut, so that no single note
// can fill the log. A line that would take the file past `sizeBound` first moves the file to its
// name with ".1" appended (replacing the older one there) and starts a new one, so the two take at
// most about twice the bound. The log is only ever written as a regular file: a link, a pipe or a
// device standing at its place is never opened through, and the run goes on without a log. The log
// never changes a run's course otherwise either: a file that cannot be opened, rotated or written
// is passed over silently. Notes may come from any thread; each line is written whole, in append
// mode, so that another process writing the same file never splits it.
class RunLog {
public:
    static constexpr std::uintmax_t defaultSizeBound = std::uintmax_t{1024} * 1024;
    static constexpr std::size_t lineBound = std::size_t{8} * 1024;

    enum class Opening {
        opened,
        unavailable, // it cannot be opened: no permission, a folder stands there, ...
        refused      // a link (a reparse point on Windows), a pipe or a device stands there
    };

    RunLog();
    // Every line carries `runId`, so that the lines of runs that overlap or follow each other
    // in one file can be told apart.
    explicit RunLog(std::string runId);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Starts writing to `file`; until then, and when it cannot be opened, notes go nowhere.
    // Tells whether a link or a special file was refused, which the caller may want to say.
    Opening open(const fs::path& file, std::uintmax_t sizeBound = defaultSizeBound);
    void note(const std::string& text);

private:
    void rotate();

    std::mutex mutex;
    std::string linePrefix; // the run id and a space, or nothing
    fs::path path;
    std::unique_ptr<AppendOnlyFile> file;
    std::uintmax_t bound = defaultSizeBound;
    std::uintmax_t size = 0; // what this process knows the file to hold
};

} // namespace zorva
