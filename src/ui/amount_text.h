#pragma once
// Inside ui: what the progress window shows under its bar while a step is under way.

#include "report.h"

#include <optional>
#include <string>

namespace zorva {

// What has come, the speed and the time left, as far as they are known: "340 of 1,200 MB,
// 45 MB/s, 20 s left"; while unpacking or checking, "40%, 12 s left". The speed is in the
// amount's bytes per second.
std::string amountText(const StepAmount& amount, std::optional<double> bytesPerSecond);

} // namespace zorva
