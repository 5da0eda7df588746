#include "app.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorva {
namespace {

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
    for (const auto& test : cases)
        EXPECT_EQ(parse(test.arguments).options.check, test.check) << test.arguments.size();
    EXPECT_EQ(parse({"--root", "--verify"}).options.root, fs::path("--verify"));
}

TEST(CommandLine, HelpStopsReadingTheArguments) {
    const CommandLine commandLine = parse({"--headless", "--help", "--bogus"});
    EXPECT_TRUE(commandLine.helpRequested);
}

TEST(CommandLine, VersionStopsReadingTheArguments) {
    EXPECT_TRUE(parse({"--headless", "--version", "--bogus"}).versionRequested);
    EXPECT_FALSE(parse({"--headless", "--root", "--version"}).versionRequested);
}

// A new updater that continues the run is given the very arguments this one was.
TEST(CommandLine, EveryArgumentIsKeptAsGiven) {
    const std::vector<std::string> given{"--root", "a b", "--headless", "", "--source-dir", "s"};
    EXPECT_EQ(parse({"--root", "a b", "--headless", "", "--source-dir", "s"}).options.arguments,
              given);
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
        FAIL() << "no failure for " << GetParam().message;
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentErrors,
    testing::Values(ErrorCase{{"--root"}, "--root requires a path"},
                    ErrorCase{{"--headless", "--source-dir"}, "--source-dir requires a path"},
                    ErrorCase{{"--bogus", "--help"}, "Unknown option: --bogus"},
                    ErrorCase{{"--"}, "Unknown option: --"},
                    ErrorCase{{"--HEADLESS"}, "Unknown option: --HEADLESS"},
                    ErrorCase{{"--headless=1"}, "Unknown option: --headless=1"}));

} // namespace
} // namespace zorva
