#pragma once
// The updater's fixed texts as a player reads them, and the lines a modpak's steps show:
// what the tests expect, written once.

#include <string>
#include <vector>

namespace zorva::test {

using Lines = std::vector<std::string>;

inline const std::string welcome =
    "Welcome to Zorva. Click OK to synchronize your files with the latest.";
inline const std::string allSet = "Update complete! You are all set to connect.";
inline const std::string upToDate = "Update complete! You are already up to date.";
inline const std::string outdated = "Zorva Updater needs an update! Grab the latest and try again.";
inline const std::string anotherUpdater =
    "Another Zorva Updater is already updating this installation. Let it finish, then try again.";

// The four lines of modpak `number`'s steps, the first at `done` of `total` steps.
inline Lines modPakSteps(int number, int done, int total) {
    const std::string n = std::to_string(number);
    const auto at = [total](int value) {
        return "[" + std::to_string(value) + "/" + std::to_string(total) + "] ";
    };
    return {at(done) + "Preparing modpak " + n, at(done + 1) + "Fetching modpak " + n,
            at(done + 1) + "Applying modpak " + n, at(done + 2) + "Applied modpak " + n};
}

} // namespace zorva::test
