#pragma once
// Inside ui: the OK/Cancel and OK-only dialogs, shown on the main thread.

#include <string>

namespace zorva {

// Modal OK/Cancel dialog; true for OK, false for Cancel, Escape or a closed dialog.
bool showConfirmDialog(const std::string& text);
// Modal message with one OK button; returns once dismissed in any way.
void showInformDialog(const std::string& text);

} // namespace zorva
