#include "append_only_file.h"
#include "runlog.h"

#include <cstdio>
#include <system_error>

namespace zorva {
namespace {

struct CivilDate {
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
};

// The proleptic Gregorian date of a count of days since 1970-01-01, computed by whole
// 400-year eras, so that it needs neither gmtime's shared buffer nor a platform variant.
CivilDate civilDate(std::int64_t days) {
    days += 719468; // from 0000-03-01, so that the leap day ends a year
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 is March
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month,
            dayOfYear - (153 * shiftedMonth + 2) / 5 + 1};
}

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

std::string utcTimeStamp(std::time_t moment) {
    const auto seconds = static_cast<std::int64_t>(moment);
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const CivilDate date = civilDate(days);
    char text[64];
    (void)std::snprintf(
        text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
        static_cast<long long>(date.year), static_cast<long long>(date.month),
        static_cast<long long>(date.day), static_cast<long long>(secondOfDay / 3600),
        static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
    return text;
}

RunLog::RunLog() : file(std::make_unique<AppendOnlyFile>()) {}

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
    const std::string line =
        utcTimeStamp(std::time(nullptr)) + " " + withinLineBound(withoutCredentials(text)) + "\n";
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
    std::error_code ignored;
    // Removed first: not every system's rename replaces an existing file.
    fs::remove(older, ignored);
    fs::rename(path, older, ignored);
    (void)file->open(path);
    size = file->size();
}

} // namespace zorva
