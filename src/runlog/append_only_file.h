#pragma once
// Inside runlog: the one way the log's file is opened, so that no link, pipe or device that
// stands at its place can carry the log's lines out of the installation root or hold a run.

#include "runlog.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zorva {

// A regular file open for appending. Each append is one write of the whole piece, so a line
// another process appends to the same file lands before or after it, never inside.
class AppendOnlyFile {
public:
    using Opening = RunLog::Opening;

    AppendOnlyFile();
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Opens `path`, creating it when nothing is there, only as a regular file of one name,
    // reached without following a link, and never waiting on what stands there. Closes the
    // file opened before.
    Opening open(const fs::path& path);
    void close();
    bool isOpen() const;
    // Bytes the open file holds; 0 when it cannot tell.
    std::uintmax_t size() const;
    // False when the system took less than all of it.
    bool append(const std::string& bytes);

private:
    struct Native;
    std::unique_ptr<Native> native;
};

} // namespace zorva
