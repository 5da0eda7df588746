// Times as the updater writes and reads them: RFC 3339 in UTC, to the second.
#include "common.h"

#include <algorithm>
#include <chrono>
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

int digitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// The decimal number of `count` digits at `at`, or -1.
int digitsAt(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (digitValue(text[i]) < 0)
            return -1;
        value = value * 10 + digitValue(text[i]);
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
constexpr std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Seconds east of UTC for "Z" or "+HH:MM" / "-HH:MM" at `at`, ending the text.
std::optional<std::int64_t> zoneOffset(const std::string& text, std::size_t at) {
    if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z'))
        return 0;
    if (at + 6 != text.size() || (text[at] != '+' && text[at] != '-') || text[at + 3] != ':')
        return std::nullopt;
    const int hours = digitsAt(text, at + 1, 2);
    const int minutes = digitsAt(text, at + 4, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return std::nullopt;
    const std::int64_t offset = hours * 3600 + minutes * 60;
    return text[at] == '-' ? -offset : offset;
}

} // namespace

std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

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

std::optional<std::int64_t> parseRfc3339(const std::string& text) {
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':' ||
        day > daysInMonth(year, month))
        return std::nullopt;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t firstDigit = at;
        while (at < text.size() && digitValue(text[at]) >= 0)
            ++at;
        if (at == firstDigit)
            return std::nullopt;
    }
    const std::optional<std::int64_t> offset = zoneOffset(text, at);
    if (!offset)
        return std::nullopt;
    // An offset or a leap second can carry a time written in year 0000 or 9999 into a
    // year that has no four-digit form.
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 +
                                 std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second -
                                 *offset;
    if (seconds < earliestFourDigitYearTime || seconds > latestFourDigitYearTime)
        return std::nullopt;
    return seconds;
}

} // namespace zorva
