#pragma once
// The record beside a part file that lets a later run continue it: which URL the bytes
// came from and the validator the server gave them, two lines of text, each ended by a line
// feed.

#include "common.h"

#include <optional>
#include <string>

namespace zorva {

struct ResumeRecord {
    std::string url;
    std::string validator; // a strong ETag or a Last-Modified date, as the server sent it
};

fs::path resumeRecordPathOf(const fs::path& part);

// Replaces whatever stands at `path` (a link is replaced, never written through; a directory
// is removed with its contents). Errors are
// ignored: without the record a later run simply starts the part file over.
void writeResumeRecord(const fs::path& path, const ResumeRecord& record);

// The record at `path` when it is a regular file holding exactly its two lines.
std::optional<ResumeRecord> readResumeRecord(const fs::path& path);

} // namespace zorva
