/*
 * Moves or cuts a stream by the Windows 64-bit calls, refusing offsets beyond their signed range.
 */
#include "file_position.h"

#include <io.h>
#include <limits>

namespace zorva {
namespace {

bool fitsAnOffset(std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
}

} // namespace

bool seekFile(std::FILE* file, std::uint64_t offset) {
    return fitsAnOffset(offset) && _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
}

bool cutFile(std::FILE* file, std::uint64_t size) {
    // Flushed first, or bytes still buffered could land after the cut.
    return fitsAnOffset(size) && std::fflush(file) == 0 &&
           _chsize_s(_fileno(file), static_cast<long long>(size)) == 0;
}

} // namespace zorva
