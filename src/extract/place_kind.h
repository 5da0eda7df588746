#pragma once
// Inside the extract library: what stands at a name, told from the name's own entry without
// following it, where the platform tells that cheaply and the name's text is the way the
// system takes.

#include "common.h"

namespace zorva {

enum class PlaceKind {
    missing,   // nothing stands there
    directory, // a directory that is not a link
    other,     // anything else that is not a link
    unknown,   // a link, or the system could not tell: only its own resolution is trusted
};

// On Windows always `unknown`: the system reaches a name by rules its text does not show
// (letter case, short names, final dots and spaces), so every place is left to it.
PlaceKind placeKindOf(const fs::path& path) noexcept;

} // namespace zorva
