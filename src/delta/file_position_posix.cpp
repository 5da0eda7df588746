/*
 * Moves or cuts a stream by POSIX calls, refusing beforehand an offset too large for off_t.
 */
#include "file_position.h"

#include <limits>
#include <sys/types.h>
#include <unistd.h>

namespace zorva {
namespace {

bool fitsAnOffset(std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

} // namespace

bool seekFile(std::FILE* file, std::uint64_t offset) {
    return fitsAnOffset(offset) && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool cutFile(std::FILE* file, std::uint64_t size) {
    // Flushed first, or bytes still buffered could land after the cut.
    return fitsAnOffset(size) && std::fflush(file) == 0 &&
           ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

} // namespace zorva
