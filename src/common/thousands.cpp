/*
 * Writes a number with commas between its thousands.
 */
#include "common.h"

namespace zorva {

std::string groupedThousands(std::uintmax_t number) {
    std::string digits = std::to_string(number);
    // From the right, so pending positions stay valid: 1234567 takes commas at 4, then 1.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

} // namespace zorva
