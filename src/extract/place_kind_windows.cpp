// Windows: names are left to the system's own resolution.
#include "place_kind.h"

namespace zorva {

PlaceKind placeKindOf(const fs::path&) noexcept { return PlaceKind::unknown; }

} // namespace zorva
