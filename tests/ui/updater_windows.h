#pragma once
// The updater's windows as the windowed tests find and press them under a private Xvfb: the
// sizes that tell them apart, where their buttons are, and how a filled bar looks.

#include "x_session.h"

#include <string>

namespace zorva::test {

// The dialogs, the progress window and the status window, each of a size of its own.
inline constexpr int dialogWidth = 460;
inline constexpr int dialogHeight = 170;
inline constexpr int windowWidth = 420;
inline constexpr int windowHeight = 120;
inline constexpr int statusWidth = 380;
inline constexpr int statusHeight = 110;

// Inside the progress bar, below its centred label: green where the bar is filled.
inline constexpr int barRow = 50;
inline const std::string green = "#00FF00";

inline void clickCancel(const std::string& dialog) { clickAt(dialog, 330, 131); }
inline void pressStart(const std::string& window) { clickAt(window, 65, 40); }
inline void clickStatusCancel(const std::string& status) { clickAt(status, 310, 82); }

} // namespace zorva::test
