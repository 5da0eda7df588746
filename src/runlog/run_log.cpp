#include "append_only_file.h"
#include "files.h"
#include "runlog.h"

#include <cstdio>
#include <random>
#include <system_error>

namespace zorva {
namespace {

// The note cut to the line bound, never inside a UTF-8 character, with a mark of the cut.
std::string withinLineBound(const std::string& note) {
    if (note.size() <= RunLog::lineBound)
        return note;
    std::size_t kept = RunLog::lineBound;
    while (kept > 0 && (static_cast<unsigned char>(note[kept]) & 0xC0) == 0x80)
        --kept;
    return note.substr(0, kept) + " [cut: " + std::to_string(note.size() - kept) + " more bytes]";
}

fs::path rotatedName(const fs::path& file) {
    fs::path older = file;
    older += ".1";
    return older;
}

} // namespace

std::string newRunId() {
    std::random_device source;
    std::uniform_int_distribution<unsigned long> draw(0, 0xFFFFFF);
    char text[8];
    (void)std::snprintf(text, sizeof text, "%06lx", draw(source));
    return text;
}

RunLog::RunLog() : file(std::make_unique<AppendOnlyFile>()) {}

RunLog::RunLog(std::string runId)
    : linePrefix(std::move(runId) + " "), file(std::make_unique<AppendOnlyFile>()) {}

RunLog::~RunLog() = default;

RunLog::Opening RunLog::open(const fs::path& logFile, std::uintmax_t sizeBound) {
    const std::lock_guard<std::mutex> guard(mutex);
    path = logFile;
    bound = sizeBound;
    const Opening opening = file->open(path);
    size = file->size();
    return opening;
}

void RunLog::note(const std::string& text) {
    const std::string line = rfc3339Text(secondsNow()) + " " + linePrefix +
                             withinLineBound(withoutCredentials(text)) + "\n";
    const std::lock_guard<std::mutex> guard(mutex);
    if (!file->isOpen())
        return;
    if (size > 0 && size + line.size() > bound)
        rotate();
    // A full disk now need not silence the lines after it is freed.
    if (file->append(line))
        size += line.size();
}

void RunLog::rotate() {
    file->close();
    const fs::path older = rotatedName(path);
    // Removed first: not every system's rename replaces an existing file.
    removeQuietly(older);
    std::error_code ignored;
    fs::rename(path, older, ignored);
    (void)file->open(path);
    size = file->size();
}

} // namespace zorva
