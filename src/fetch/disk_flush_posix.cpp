/*
 * Empties the stream's buffer first, since fsync reaches only what the kernel holds.
 */
#include "part_file.h"

#include <unistd.h>

namespace zorva {

bool flushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

} // namespace zorva
