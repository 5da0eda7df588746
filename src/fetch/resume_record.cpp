/*
 * Stores an unfinished download's URL and validator as two lines, and reads them back. Writing and
 * reading share one test, so a value that would break the format is neither stored nor accepted. A
 * failed write removes the record.
 */
#include "resume_record.h"
#include "fetch.h"
#include "own_folder.h"
#include "part_file.h"

#include <cstdio>
#include <utility>

namespace zorva {

namespace {

// A URL and a validator fit many times over; anything longer is not a record of ours.
const std::size_t largestRecord = std::size_t{64} * 1024;

bool isOneLine(const std::string& text) {
    return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

} // namespace

fs::path resumeRecordPathOf(const fs::path& part) {
    fs::path record = part;
    record += ".resume";
    return record;
}

fs::path resumeRecordOf(const fs::path& destination) {
    return resumeRecordPathOf(partFileOf(destination));
}

void writeResumeRecord(const fs::path& path, const ResumeRecord& record) {
    // Goes before the check, so refused values leave no older record to be believed.
    removeEntirely(path);
    if (!isOneLine(record.url) || !isOneLine(record.validator))
        return;
    FileOwner file = createFreshFile(path);
    if (!file)
        return;
    const std::string text = record.url + "\n" + record.validator + "\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Closed first in the test, so a short write still closes the file before its removal.
    if (!closeFile(std::move(file)) || !written)
        removeQuietly(path);
}

std::optional<ResumeRecord> readResumeRecord(const fs::path& path) {
    if (!isRegularFileItself(path))
        return std::nullopt;
    const FileOwner file = openNativeFile(path, "rb");
    if (!file)
        return std::nullopt;
    // The extra byte tells a record of exactly 65,536 bytes, still accepted, from a longer one.
    std::string text(largestRecord + 1, '\0');
    const std::size_t size = std::fread(text.data(), 1, text.size(), file.get());
    text.resize(size);
    const std::size_t firstEnd = text.find('\n');
    if (size > largestRecord || firstEnd == std::string::npos || text.back() != '\n')
        return std::nullopt;
    // "u\nv\n" has size 4 and firstEnd 1, so the validator takes 4 - 1 - 2 = 1 character. With one
    // line feed it comes out empty and is refused below.
    ResumeRecord record{text.substr(0, firstEnd),
                        text.substr(firstEnd + 1, text.size() - firstEnd - 2)};
    if (!isOneLine(record.url) || !isOneLine(record.validator))
        return std::nullopt;
    return record;
}

} // namespace zorva
