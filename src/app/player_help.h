#pragma once
// Inside app: the short lines a windowed run shows its player besides the messages
// themselves: what to do about a failure, and what a transfer under way is going through.

#include "common.h"
#include "fetch.h"

#include <string>

namespace zorva {

// One line for the failure `message`: what the player can do about it (try again later,
// free space on a folder, tell the server's operator, close the game), then where the
// details are: "Details are in <logFile>". `updaterOutsideRoot`: a new updater was on offer,
// which this one, living outside the installation, does not become.
std::string failureHint(const std::string& message, const fs::path& logFile,
                        bool updaterOutsideRoot = false);

// "Server error 503, trying again in 4 s (2 of 4)", "Timeout was reached, trying again in
// 1 s (2 of 4)", "Resuming the download from 5.3 MB".
std::string transferNoticeText(const TransferEvent& event);

} // namespace zorva
