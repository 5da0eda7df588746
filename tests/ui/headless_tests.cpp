/*
 * Checks the exact bytes that printMessage and printProgress write to std::cout, line feed
 * included. Each check swaps a string buffer in for the stream's own, calls the printer and
 * compares the collected text with the expected string. The swap affects the whole process, so
 * other output to std::cout during a check would be collected too.
 */
#include "headless.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace zorva {
namespace {

// Everything written to std::cout while it lives.
class CapturedOutput {
public:
    CapturedOutput() : previous(std::cout.rdbuf(captured.rdbuf())) {}
    // Runs before captured is destroyed, so std::cout is never left pointing at a dead buffer.
    ~CapturedOutput() { std::cout.rdbuf(previous); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    std::string text() const { return captured.str(); }

private:
    // Must stay declared before previous: members are initialised in declaration order, and
    // previous's initialiser already uses this stream's buffer.
    std::ostringstream captured;
    std::streambuf* previous;
};

std::string printedMessage(const std::string& text) {
    CapturedOutput output;
    printMessage(text);
    return output.text();
}

std::string printedProgress(const ProgressStep& step) {
    CapturedOutput output;
    printProgress(step);
    return output.text();
}

TEST(PrintMessage, WritesTheWholeTextAndOneLineFeed) {
    // The length 3 keeps the zero byte and the b; without it the string would end after the a.
    const std::string withNul("a\0b", 3);
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"Welcome to Zorva. Click OK to synchronize your files with the latest.",
         "Welcome to Zorva. Click OK to synchronize your files with the latest.\n"},
        {"", "\n"},
        {"first line\nsecond line", "first line\nsecond line\n"},
        {"ends with a line feed\n", "ends with a line feed\n\n"},
        {withNul, withNul + "\n"},
        {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printedMessage(c.text), c.expected) << "text: " << c.text;
}

TEST(PrintProgress, WritesDoneTotalAndText) {
    const struct {
        ProgressStep step;
        std::string expected;
    } cases[] = {
        {{0, 4, "Starting"}, "[0/4] Starting\n"},
        {{0, 0, "Starting"}, "[0/0] Starting\n"},
        {{4, 4, "Applied modpak 9"}, "[4/4] Applied modpak 9\n"},
        {{-1, -2147483647 - 1, "odd"}, "[-1/-2147483648] odd\n"},
        {{1000000, 2000000, ""}, "[1000000/2000000] \n"},
        {{3, 10, "Extracting\nmodpak 7"}, "[3/10] Extracting\nmodpak 7\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printedProgress(c.step), c.expected) << "text: " << c.step.text;
}

// Grouping of digits must never creep in through a locale imbued on the stream.
TEST(PrintProgress, IgnoresTheStreamsNumberGroupingOfTheGlobalLocale) {
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return ','; }
        // Groups of three digits: a grouped 1000000 would come out as 1,000,000.
        std::string do_grouping() const override { return "\3"; }
    };
    CapturedOutput output;
    // The new locale owns the facet and deletes it. CapturedOutput restores only the buffer, so
    // the old locale is put back separately.
    const std::locale previous = std::cout.imbue(std::locale(std::cout.getloc(), new Grouping));
    printProgress({1000000, 2000000, "big"});
    (void)std::cout.imbue(previous);
    EXPECT_EQ(output.text(), "[1000000/2000000] big\n");
}

} // namespace
} // namespace zorva
