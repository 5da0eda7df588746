// What the documents say of a modpak entry, the same wherever an entry is compared or judged.
#include "manifest.h"

#include <algorithm>

namespace zorva {

bool isSameModPak(const ModPakEntry& one, const ModPakEntry& other) {
    return one.modPakNum == other.modPakNum && one.name == other.name;
}

bool containsModPak(const std::vector<ModPakEntry>& list, const ModPakEntry& entry) {
    return std::any_of(list.begin(), list.end(), [&](const ModPakEntry& candidate) {
        return isSameModPak(candidate, entry);
    });
}

bool statesContent(const ModPakEntry& modPak) { return modPak.size && modPak.sha256; }

std::vector<std::string> modPaksWithoutContent(const RemoteModList& modPaks) {
    std::vector<std::string> names;
    for (const ModPakEntry& modPak : modPaks)
        if (!statesContent(modPak))
            names.push_back(modPak.name);
    return names;
}

} // namespace zorva
