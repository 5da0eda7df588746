#include "app.h"

#include <algorithm>
#include <string_view>

namespace zorva {
namespace {

fs::path defaultRoot() {
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error)
        throw fileSystemFailure("current_path()", error);
    return current;
}

const char* requireValue(int argc, const char* const* argv, int& index, const char* message) {
    if (index + 1 >= argc)
        throw Failure(message);
    return argv[++index];
}

bool looksLikeOption(std::string_view argument) {
    return argument.size() >= 2 && argument.substr(0, 2) == "--";
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine commandLine;
    Options& options = commandLine.options;
    options.root = defaultRoot();
    options.arguments.assign(argv + std::min(argc, 1), argv + argc);
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--root") {
            options.root =
                pathFromNarrow(requireValue(argc, argv, index, "--root requires a path"));
        } else if (argument == "--source-dir") {
            options.sourceDir =
                pathFromNarrow(requireValue(argc, argv, index, "--source-dir requires a path"));
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--verify" || argument == "--repair") {
            options.check =
                std::max(options.check, argument == "--repair" ? InstallationCheck::repair
                                                               : InstallationCheck::verify);
        } else if (argument == "--help") {
            commandLine.helpRequested = true;
            return commandLine;
        } else if (argument == "--version") {
            commandLine.versionRequested = true;
            return commandLine;
        } else if (looksLikeOption(argument)) {
            throw Failure("Unknown option: " + std::string(argument));
        } else {
            options.root = pathFromNarrow(std::string(argument));
        }
    }
    return commandLine;
}

} // namespace zorva
