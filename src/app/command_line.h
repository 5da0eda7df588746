#pragma once
// Inside app: the updater's command line, read into the options of one run.

#include "common.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorva {

inline constexpr const char* usageText =
    "Usage: zorvaupdater_cpp [--root PATH] [--source-dir PATH] [--headless]\n";

// A run that checks the installation against the release instead of updating it.
enum class InstallationCheck {
    none,
    verify, // --verify: tell each missing or differing file
    repair, // --repair: verify, then put back exactly those files
};

struct Options {
    fs::path root; // --root PATH or a positional root; else the current directory
    std::optional<fs::path> sourceDir;                 // --source-dir PATH
    bool headless = false;                             // --headless
    InstallationCheck check = InstallationCheck::none; // --verify, --repair (the stronger wins)
    // --limit-rate RATE: the run's downloads together, in bytes per second
    std::optional<std::uint64_t> rateLimit;
    // The arguments as given, after the program's name: a new updater continues the run
    // with them.
    std::vector<std::string> arguments;
};

struct CommandLine {
    Options options;
    bool helpRequested = false; // --help: print the usage text and do nothing else
    // --version: print updaterIdentity() and do nothing else
    bool versionRequested = false;
};

// A rate as curl writes it, in bytes per second: a whole number of bytes, or of KiB, MiB or
// GiB with the suffix k, m or g in either case. None for a text of another form, or for a rate
// below Downloader::slowestRateLimit or of 2^63 bytes per second or more.
std::optional<std::uint64_t> rateFromText(std::string_view text);

// Reads the arguments after the program name from left to right; a rate as rateFromText
// reads it. Throws
// "--root requires a path", "--source-dir requires a path", "--limit-rate requires a rate",
// "Invalid --limit-rate: <value> (bytes per second, at least 2K, as in 500K or 2M)",
// "Unknown option: <argument>", or the "current_path()" file-system failure.
CommandLine parseCommandLine(int argc, const char* const* argv);

} // namespace zorva
