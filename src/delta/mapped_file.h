#pragma once
// Inside the delta library: a file mapped read-only, so that a base of any size is read only
// where a patch refers to it, and never copied whole into memory.

#include "common.h"

#include <cstdint>

namespace zorva {

class MappedFile {
public:
    // Maps the whole regular file; an empty file maps to no bytes. Throws "Unable to open
    // file: <path>" (anything but a regular file too) or "Unable to map file: <path>".
    explicit MappedFile(const fs::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return bytes; }
    std::uint64_t size() const { return length; }

private:
    const unsigned char* bytes = nullptr;
    std::uint64_t length = 0;
};

} // namespace zorva
