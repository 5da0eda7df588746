#include "release.h"

#include "manifest.h"

#include <exception>
#include <iostream>
#include <string>

namespace zorva {
namespace {

const char* const usageText =
    "Usage: zorva-release hash DIR\n"
    "       zorva-release check DIR [--key FILE] [--json]\n"
    "  hash DIR   write the size and SHA-256 of every modpak file into DIR/zorvamodremote1.json\n"
    "  check DIR  check the release folder as a client would read it; one line per finding,\n"
    "             --json one JSON object per line; exit code 0 only when it is sound\n";

struct CheckOptions {
    fs::path releaseDir;
    std::optional<fs::path> keyFile;
    bool json = false;
};

std::optional<CheckOptions> parseCheck(int argc, const char* const* argv) {
    if (argc < 3)
        return std::nullopt;
    CheckOptions options{pathFromNarrow(argv[2]), std::nullopt, false};
    for (int index = 3; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "--json")
            options.json = true;
        else if (word == "--key" && index + 1 < argc)
            options.keyFile = pathFromNarrow(argv[++index]);
        else
            return std::nullopt;
    }
    return options;
}

void print(const Finding& finding, bool json) {
    if (json)
        std::cout << R"({"severity":")" << finding.severity << R"(","subject":")"
                  << escapeJsonString(finding.subject) << R"(","finding":")"
                  << escapeJsonString(finding.text) << "\"}\n";
    else
        std::cout << finding.severity << ": " << printableName(finding.subject) << ": "
                  << printableName(finding.text) << '\n';
}

int runCheck(const CheckOptions& options) {
    std::optional<PublicKey> key;
    if (options.keyFile)
        key = parsePublicKey(readWholeFile(*options.keyFile));
    int errors = 0;
    for (const Finding& finding : checkRelease(options.releaseDir, key)) {
        print(finding, options.json);
        errors += finding.severity == "error" ? 1 : 0;
    }
    if (!options.json)
        std::cout << (errors == 0 ? "sound" : "not sound: " + std::to_string(errors) + " errors")
                  << '\n';
    return errors == 0 ? 0 : 1;
}

} // namespace

int releaseToolMain(int argc, const char* const* argv) {
    try {
        prepareNarrowTextConversions();
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "hash" && argc == 3) {
            hashRelease(pathFromNarrow(argv[2]));
            return 0;
        }
        if (command == "check") {
            if (const std::optional<CheckOptions> options = parseCheck(argc, argv))
                return runCheck(*options);
        }
        std::cerr << usageText;
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
}

} // namespace zorva
