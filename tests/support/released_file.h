#pragma once
// A file as a release leaves it in an installation, and its entry in the content index.

#include "manifest.h"
#include "test_support.h"

#include <cstdint>
#include <string>

namespace zorva::test {

struct ReleasedFile {
    std::string path;
    std::int32_t modPakNum;
    std::string bytes;

    IndexedFile indexed() const { return {path, modPakNum, bytes.size(), sha256OfBytes(bytes)}; }
};

} // namespace zorva::test
