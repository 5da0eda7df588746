// The line under the window's bar while bytes move: what has come, the speed and the time left.
#include "amount_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorva {
namespace {

using Kind = StepAmount::Kind;

TEST(AmountText, TellsWhatHasComeTheSpeedAndTheTimeLeft) {
    const struct {
        StepAmount amount;
        std::optional<double> speed;
        std::string label;
    } cases[] = {
        {{Kind::Download, 340'000'000, 1'200'000'000}, 45e6, "340 of 1,200 MB, 45 MB/s, 20 s left"},
        {{Kind::Download, 340'000'000, 1'200'000'000}, std::nullopt, "340 of 1,200 MB"},
        {{Kind::Download, 2'560'000, 9'990'000}, 512'000.0, "2.5 of 9.9 MB, 0.5 MB/s, 15 s left"},
        {{Kind::Download, 12'345'678'901, 0}, 20e6, "12,345 MB, 20 MB/s"},
        {{Kind::Download, 1'000, 1'000}, 1e6, "0.0 of 0.0 MB, 1.0 MB/s"},
        {{Kind::Download, 0, 3'000'000'000}, 10e6, "0.0 of 3,000 MB, 10 MB/s, 5 min left"},
        {{Kind::Download, 0, 4'000'000'000}, 1e6, "0.0 of 4,000 MB, 1.0 MB/s, 1 h 7 min left"},
        {{Kind::Unpack, 400, 1'000}, 50.0, "40%, 12 s left"},
        {{Kind::Unpack, 0, 0}, 50.0, "0%"},
        // A check reads the installation's files: how far it is, never megabytes that come.
        {{Kind::Check, 3'000'000'000, 12'000'000'000}, 300e6, "25%, 30 s left"},
        {{Kind::Check, 5'000, 5'000}, 300e6, "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(amountText(c.amount, c.speed), c.label);
}

} // namespace
} // namespace zorva
