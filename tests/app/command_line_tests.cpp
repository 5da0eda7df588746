/*
 * Feeds argument lists to parseCommandLine and compares the options it returns, or the text of the
 * Failure it throws, with what is expected. Each list goes through the parse helper, which
 * supplies the program name, so the tables hold just what a user would type. Single tests cover
 * defaults, the installation check, and the help and version options. The parameterised suites
 * cover root selection, usage errors and transfer rates, each pairing a list with its expected
 * outcome. No state is shared between cases, so they can run in any order.
 */
#include "command_line.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorva {
namespace {

// Takes the vector by value so that the program name can be inserted as argv[0] without touching
// the caller's table. Unlike main's argv, the array has no null pointer after its last element, so
// the parser has to go by the count.
CommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "zorvaupdater_cpp");
    return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLine, NoArgumentsMeanAWindowedRunInTheCurrentDirectory) {
    const CommandLine commandLine = parse({});
    EXPECT_FALSE(commandLine.helpRequested);
    EXPECT_EQ(commandLine.options.root, fs::current_path());
    EXPECT_TRUE(commandLine.options.root.is_absolute());
    EXPECT_FALSE(commandLine.options.sourceDir.has_value());
    EXPECT_FALSE(commandLine.options.headless);
}

// The root is expected exactly as typed: a relative path such as rel/dir is not made absolute,
// unlike the default root.
struct RootCase {
    std::vector<const char*> arguments;
    const char* root;
    bool headless;
};

class RootSelection : public testing::TestWithParam<RootCase> {};

TEST_P(RootSelection, LaterSettingsWin) {
    const CommandLine commandLine = parse(GetParam().arguments);
    EXPECT_EQ(commandLine.options.root, fs::path(GetParam().root));
    EXPECT_EQ(commandLine.options.headless, GetParam().headless);
}

// An option that needs a value takes the next argument whatever it looks like, so --root
// --headless names a folder and leaves headless off. A single dash does not start an option, which
// makes -v and - roots, and an empty argument replaces the default root with an empty path.
INSTANTIATE_TEST_SUITE_P(Arguments, RootSelection,
                         testing::Values(RootCase{{"a", "b"}, "b", false},
                                         RootCase{{"--root", "a", "b"}, "b", false},
                                         RootCase{{"b", "--root", "a"}, "a", false},
                                         RootCase{{"--root", "--headless"}, "--headless", false},
                                         RootCase{{"-v"}, "-v", false}, RootCase{{"-"}, "-", false},
                                         RootCase{{""}, "", false},
                                         RootCase{{"--headless", "rel/dir"}, "rel/dir", true}));

TEST(CommandLine, LastSourceDirectoryWins) {
    const CommandLine commandLine = parse({"--source-dir", "one", "--source-dir", "--two"});
    ASSERT_TRUE(commandLine.options.sourceDir.has_value());
    EXPECT_EQ(*commandLine.options.sourceDir, fs::path("--two"));
}

TEST(CommandLine, ARepairIsTheStrongerCheckOfTheInstallation) {
    const struct {
        std::vector<const char*> arguments;
        InstallationCheck check;
    } cases[] = {
        {{}, InstallationCheck::none},
        {{"--verify"}, InstallationCheck::verify},
        {{"--repair"}, InstallationCheck::repair},
        {{"--repair", "--verify"}, InstallationCheck::repair},
        {{"--verify", "--repair"}, InstallationCheck::repair},
        {{"--root", "--verify"}, InstallationCheck::none},
    };
    // The argument count printed on failure only narrows down the row, since several rows have the
    // same number of arguments.
    for (const auto& test : cases)
        EXPECT_EQ(parse(test.arguments).options.check, test.check) << test.arguments.size();
    // Shows where the word went in the last row: it became the root, so it could not also ask for
    // a check.
    EXPECT_EQ(parse({"--root", "--verify"}).options.root, fs::path("--verify"));
}

// --bogus would throw if it were read, so returning normally proves that parsing ended at --help.
// The error table holds the reverse order, where --bogus comes first and wins.
TEST(CommandLine, HelpStopsReadingTheArguments) {
    const CommandLine commandLine = parse({"--headless", "--help", "--bogus"});
    EXPECT_TRUE(commandLine.helpRequested);
}

TEST(CommandLine, VersionStopsReadingTheArguments) {
    EXPECT_TRUE(parse({"--headless", "--version", "--bogus"}).versionRequested);
    // As the value of --root, --version is a path and no longer a request.
    EXPECT_FALSE(parse({"--headless", "--root", "--version"}).versionRequested);
}

// A new updater that continues the run is given the very arguments this one was.
TEST(CommandLine, EveryArgumentIsKeptAsGiven) {
    // The value with a space and the empty one must each stay a single element; joining and
    // splitting the arguments again would lose both.
    const std::vector<std::string> given{"--root", "a b", "--headless", "", "--source-dir", "s"};
    EXPECT_EQ(parse({"--root", "a b", "--headless", "", "--source-dir", "s"}).options.arguments,
              given);
    // The helper still passes a program name here, so an empty list shows that argv[0] is left
    // out.
    EXPECT_TRUE(parse({}).options.arguments.empty());
}

struct ErrorCase {
    std::vector<const char*> arguments;
    const char* message;
};

class ArgumentErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ArgumentErrors, NameTheFault) {
    try {
        parse(GetParam().arguments);
        // Reached only when parsing succeeds. An exception of another type is not caught below,
        // and GoogleTest reports it as a failure of the test.
        FAIL() << "no failure for " << GetParam().message;
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), GetParam().message);
    }
}

// Option names are case-sensitive, a value cannot be attached with an equals sign, and a bare --
// is an unknown option, not an end-of-options mark.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentErrors,
    testing::Values(ErrorCase{{"--root"}, "--root requires a path"},
                    ErrorCase{{"--headless", "--source-dir"}, "--source-dir requires a path"},
                    ErrorCase{{"--bogus", "--help"}, "Unknown option: --bogus"},
                    ErrorCase{{"--"}, "Unknown option: --"},
                    ErrorCase{{"--HEADLESS"}, "Unknown option: --HEADLESS"},
                    ErrorCase{{"--headless=1"}, "Unknown option: --headless=1"},
                    ErrorCase{{"--headless", "--limit-rate"}, "--limit-rate requires a rate"}));

// A rate as curl writes it, in bytes per second: 1 K is 1,024 bytes.
struct RateCase {
    std::vector<const char*> arguments;
    std::optional<std::uint64_t> rate;
};

class RateLimits : public testing::TestWithParam<RateCase> {};

TEST_P(RateLimits, AreReadAsCurlReadsThem) {
    EXPECT_EQ(parse(GetParam().arguments).options.rateLimit, GetParam().rate);
}

// Suffixes work in either case and multiply by powers of 1,024: 500K is 500 * 1024 = 512000. The
// largest accepted rate is 2^63 - 1, and 8589934591G is the last whole G below 2^63: (2^33 - 1) *
// 2^30 = 9223372035781033984.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RateLimits,
    testing::Values(RateCase{{"--headless"}, std::nullopt},
                    RateCase{{"--limit-rate", "2048"}, 2048},
                    RateCase{{"--limit-rate", "2k"}, 2048},
                    RateCase{{"--limit-rate", "500K"}, 512000},
                    RateCase{{"--limit-rate", "2M"}, 2097152},
                    RateCase{{"--limit-rate", "3m", "--limit-rate", "2M"}, 2097152},
                    RateCase{{"--limit-rate", "1g"}, 1073741824},
                    RateCase{{"--limit-rate", "9223372036854775807"}, 9223372036854775807u},
                    RateCase{{"--limit-rate", "8589934591G"}, 9223372035781033984u}));

class BadRates : public testing::TestWithParam<const char*> {};

// Below 2K every transfer would be judged stalled; from 2^63 on a transfer cannot take the rate.
TEST_P(BadRates, AreRefusedAsUsageErrors) {
    EXPECT_EQ(test::failureText([&] {
                  parse({"--limit-rate", GetParam(), "--headless"});
              }),
              "Invalid --limit-rate: " + std::string(GetParam()) +
                  " (bytes per second, at least 2K, as in 500K or 2M)");
}

// The large values probe overflow: 17179869184G is 2^34 * 2^30 = 2^64, which would wrap to 0 in 64
// bits, while 17179869183G still fits an unsigned 64-bit integer but lies above 2^63. 8589934592G
// is exactly 2^63, the first rate refused at the top.
INSTANTIATE_TEST_SUITE_P(Arguments, BadRates,
                         testing::Values("", "0", "2047", "1K", "-2M", "+2M", " 2M", "2MB", "2 M",
                                         "2T", "1.5M", "M", "0x10K", "17179869184G",
                                         "18446744073709551616", "9223372036854775808",
                                         "8589934592G", "17179869183G"));

} // namespace
} // namespace zorva
