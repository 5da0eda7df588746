/*
 * Empties the stream's buffer first, since _commit reaches only what the system holds.
 */
#include "part_file.h"

#include <io.h>

namespace zorva {

bool flushToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

} // namespace zorva
