/*
 * Turns the argument vector into the options of one run in a single left-to-right pass, so a later
 * --root or positional path replaces an earlier one. A rate's text passes down through
 * rateLimitFrom, rateFromText and bytesPerSecond; the lower two answer bad text with nothing, and
 * rateLimitFrom turns that into a Failure. --help and --version end the pass at once, leaving
 * whatever follows them unexamined.
 */
#include "command_line.h"
#include "fetch.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace zorva {
namespace {

fs::path defaultRoot() {
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error)
        throw fileSystemFailure("current_path()", error);
    return current;
}

// Moves the caller's index onto the value, so the loop does not read it again as an argument. The
// value is taken whatever it looks like: "--root --headless" makes "--headless" the root.
const char* requireValue(int argc, const char* const* argv, int& index, const char* message) {
    if (index + 1 >= argc)
        throw Failure(message);
    return argv[++index];
}

std::optional<std::uint64_t> unitOfSuffix(char suffix) {
    switch (suffix) {
    case 'k':
    case 'K':
        return std::uint64_t{1} << 10;
    case 'm':
    case 'M':
        return std::uint64_t{1} << 20;
    case 'g':
    case 'G':
        return std::uint64_t{1} << 30;
    default:
        return std::nullopt;
    }
}

// Bytes per second; none for a text of another form or a rate too large to count.
std::optional<std::uint64_t> bytesPerSecond(std::string_view text) {
    const char* const last = text.data() + text.size();
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), last, number);
    // from_chars stops at the first character that is no digit and reports overflow through error.
    // At most one character may remain: "500K" leaves "K", while "2MB" leaves two and is refused.
    if (error != std::errc() || end == text.data() || last - end > 1)
        return std::nullopt;
    const std::optional<std::uint64_t> unit = end == last ? 1 : unitOfSuffix(*end);
    // Dividing the maximum keeps the check itself from wrapping around; with K, numbers up to 2^54
    // - 1 pass.
    if (!unit || number > std::numeric_limits<std::uint64_t>::max() / *unit)
        return std::nullopt;
    return number * *unit;
}

std::uint64_t rateLimitFrom(std::string_view text) {
    const std::optional<std::uint64_t> rate = rateFromText(text);
    if (!rate)
        throw Failure("Invalid --limit-rate: " + std::string(text) +
                      " (bytes per second, at least 2K, as in 500K or 2M)");
    return *rate;
}

// A bare "--" counts as an option too, but one dash does not: "-x" is taken as a root path.
bool looksLikeOption(std::string_view argument) {
    return argument.size() >= 2 && argument.substr(0, 2) == "--";
}

} // namespace

std::optional<std::uint64_t> rateFromText(std::string_view text) {
    // The transfers take a rate as a signed 64-bit count and refuse one beyond it.
    const std::uint64_t fastest = std::numeric_limits<std::int64_t>::max();
    const std::optional<std::uint64_t> rate = bytesPerSecond(text);
    if (!rate || *rate < Downloader::slowestRateLimit || *rate > fastest)
        return std::nullopt;
    return rate;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine commandLine;
    Options& options = commandLine.options;
    options.root = defaultRoot();
    // With argc 0 the minimum makes this an empty range instead of one that starts past its end.
    options.arguments.assign(argv + std::min(argc, 1), argv + argc);
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--root") {
            options.root =
                pathFromNarrow(requireValue(argc, argv, index, "--root requires a path"));
        } else if (argument == "--source-dir") {
            options.sourceDir =
                pathFromNarrow(requireValue(argc, argv, index, "--source-dir requires a path"));
        } else if (argument == "--limit-rate") {
            options.rateLimit =
                rateLimitFrom(requireValue(argc, argv, index, "--limit-rate requires a rate"));
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--verify" || argument == "--repair") {
            // Relies on the enumerators' order, none < verify < repair: --verify after --repair
            // leaves repair in place.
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
