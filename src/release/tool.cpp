#include "release.h"

#include <exception>
#include <iostream>
#include <string>

namespace zorva {
namespace {

const char* const usageText = "Usage: zorva-release hash DIR\n"
                              "  hash DIR  write the size and SHA-256 of every modpak file into\n"
                              "            DIR/zorvamodremote1.json\n";

} // namespace

int releaseToolMain(int argc, const char* const* argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "hash" || argc != 3) {
        std::cerr << usageText;
        return 2;
    }
    try {
        prepareNarrowTextConversions();
        hashRelease(pathFromNarrow(argv[2]));
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
}

} // namespace zorva
