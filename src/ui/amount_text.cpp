#include "amount_text.h"
#include "common.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace zorva {
namespace {

constexpr double bytesPerMegabyte = 1000.0 * 1000.0;

// Megabytes, with a tenth where whole ones would say too little.
std::string megabytes(double bytes) {
    const double amount = bytes / bytesPerMegabyte;
    // Both forms round down, so 9,990,000 bytes read "9.9" and not "10.0".
    if (amount >= 10.0)
        return groupedThousands(static_cast<std::uintmax_t>(amount));
    char text[16];
    (void)std::snprintf(text, sizeof text, "%.1f", std::floor(amount * 10.0) / 10.0);
    return text;
}

// "20 s", "4 min", "1 h 5 min": rounded up, so the last seconds never read as none.
std::string duration(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
    if (whole < 60)
        return std::to_string(whole) + " s";
    // 61 seconds give (61 + 59) / 60 = 2 minutes, and 3,541 seconds already give "1 h 0 min".
    const std::uint64_t minutes = (whole + 59) / 60;
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string downloaded(const StepAmount& amount) {
    if (amount.total == 0)
        return megabytes(static_cast<double>(amount.done)) + " MB";
    return megabytes(static_cast<double>(amount.done)) + " of " +
           megabytes(static_cast<double>(amount.total)) + " MB";
}

// An extraction or a check: the bytes are the archive's or the files', not ones that come.
std::string percentDone(const StepAmount& amount) {
    const std::uint64_t percent = amount.total == 0 ? 0 : amount.done * 100 / amount.total;
    return std::to_string(percent) + "%";
}

} // namespace

std::string amountText(const StepAmount& amount, std::optional<double> bytesPerSecond) {
    const bool downloading = amount.kind == StepAmount::Kind::Download;
    std::string label = downloading ? downloaded(amount) : percentDone(amount);
    if (!bytesPerSecond || *bytesPerSecond <= 0.0)
        return label;
    if (downloading)
        label += ", " + megabytes(*bytesPerSecond) + " MB/s";
    if (amount.total > amount.done)
        label += ", " +
                 duration(static_cast<double>(amount.total - amount.done) / *bytesPerSecond) +
                 " left";
    return label;
}

} // namespace zorva
