#include "common.h"

#include <algorithm>
#include <cstdio>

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

} // namespace

std::string rfc3339Text(std::int64_t time) {
    // A time beyond the four-digit years is told as the nearest one that has them: the text
    // keeps its shape, and the day arithmetic cannot overflow.
    const std::int64_t seconds =
        std::clamp(time, earliestFourDigitYearTime, latestFourDigitYearTime);
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const std::int64_t secondOfDay = seconds - days * 86400;
    const CivilDate date = civilDate(days);
    char text[80]; // room for any value the compiler can see the fields take
    (void)std::snprintf(
        text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
        static_cast<long long>(date.year), static_cast<long long>(date.month),
        static_cast<long long>(date.day), static_cast<long long>(secondOfDay / 3600),
        static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
    return text;
}

} // namespace zorva
