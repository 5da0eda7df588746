// The built program, run as a user runs it: usage, argument errors, exit codes.
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

// Starts the built updater in a fresh empty folder for each case and compares exit code, standard
// output and standard error as exact text. Help and version succeed there although no
// configuration exists, while a plain headless run in such a folder fails. Bad arguments are
// reported on standard error, but a missing configuration is reported on standard output; both
// exit with 1.
TEST(Program, HelpPrintsTheUsageAndReadsNothing) {
    TempDir empty;
    const ProgramResult result =
        runProgram(updaterProgram(), {"--headless", "--help"}, empty.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "Usage: zorvaupdater_cpp [--root PATH] [--source-dir PATH] [--headless]\n");
    EXPECT_EQ(result.err, "");
}

TEST(Program, VersionPrintsHowTheUpdaterNamesItselfAndReadsNothing) {
    TempDir empty;
    const ProgramResult result =
        runProgram(updaterProgram(), {"--headless", "--version"}, empty.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "zorvaupdater-cpp/3.0\n");
    EXPECT_EQ(result.err, "");
    // A run that left a log or any other file behind would fail here.
    EXPECT_TRUE(fs::is_empty(empty.path()));
}

// One bad command line and the exact text it must give, closing newline included.
struct ArgumentError {
    std::vector<std::string> arguments;
    std::string err;
};

class ProgramArgumentErrors : public testing::TestWithParam<ArgumentError> {};

TEST_P(ProgramArgumentErrors, GoToStandardErrorWithExitCodeOne) {
    TempDir empty;
    const ProgramResult result = runProgram(updaterProgram(), GetParam().arguments, empty.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(result.out, "");
}

// In the first row the unknown option wins over the --help after it, so no usage is printed. In
// the other two the option that needs a path comes last, with nothing left to take as its value.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ProgramArgumentErrors,
    testing::Values(ArgumentError{{"--bogus", "--help"}, "Unknown option: --bogus\n"},
                    ArgumentError{{"--headless", "--root"}, "--root requires a path\n"},
                    ArgumentError{{"--source-dir"}, "--source-dir requires a path\n"}));

// Without --root the empty folder given to runProgram is where the configuration is missed.
TEST(Program, MissingConfigurationIsTheOnlyOutput) {
    TempDir root;
    const ProgramResult result = runProgram(updaterProgram(), {"--headless"}, root.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out,
              "Unable to find zorvaconfig.json. Is it in the same directory as zorvaupdater?\n");
    EXPECT_EQ(result.err, "");
}

} // namespace
} // namespace zorva::test
