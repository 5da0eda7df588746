// The updater's own version, which the build sets (ZORVA_UPDATER_VERSION). It lives in this
// one file so that a program of another version needs nothing else compiled again: linked
// before the library, another copy of this file stands in for this one.
#include "common.h"

#include <cstdio>

namespace zorva {

const double updaterVersion = ZORVA_UPDATER_VERSION;

std::string versionText(double version) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f", version);
    return text;
}

std::string updaterIdentity() { return "zorvaupdater-cpp/" + versionText(updaterVersion); }

} // namespace zorva
