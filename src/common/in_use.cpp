#include "in_use.h"
#include "file_holders.h"

namespace zorva {
namespace {

// "Zorva Client (game.exe, process 4242)", leaving out what the system could not tell.
std::string describedHolder(const FileHolder& holder) {
    const std::string process = "process " + std::to_string(holder.process);
    // Without an application name the executable leads, "game.exe (process 4242)"; with neither,
    // only "process 4242" is left.
    if (holder.application.empty())
        return holder.executable.empty() ? process : holder.executable + " (" + process + ")";
    const std::string executable =
        holder.executable.empty() ? std::string() : holder.executable + ", ";
    return holder.application + " (" + executable + process + ")";
}

std::string listedHolders(const std::vector<FileHolder>& holders) {
    std::string text;
    for (std::size_t index = 0; index < holders.size(); ++index) {
        // Three holders read "A, B and C", two read "A and B".
        if (index > 0)
            text += index + 1 == holders.size() ? " and " : ", ";
        text += describedHolder(holders[index]);
    }
    return text;
}

// The name the player knows the file by: below the root, or whole when it is elsewhere.
std::string nameBelow(const fs::path& file, const fs::path& root) {
    const fs::path relative = file.lexically_normal().lexically_relative(root.lexically_normal());
    // With root /g, /g/a/b gives "a/b", while /x gives "../x" and is shown whole. An empty result
    // means no relative path exists, as between two drives.
    const bool below = !relative.empty() && *relative.begin() != "..";
    return narrowFromPath(below ? relative : file);
}

} // namespace

std::string inUseMessage(const std::string& file, const std::vector<FileHolder>& holders) {
    if (holders.empty())
        return file + " is in use by another program. Close it, then try again.";
    const char* const closing = holders.size() == 1 ? "it" : "them";
    return file + " is in use by " + listedHolders(holders) + ". Close " + closing +
           ", then try again.";
}

void refuseFileInUse(const fs::path& file, const fs::path& root) {
    if (isHeldByAnotherProgram(file))
        throw Failure(inUseMessage(nameBelow(file, root), holdersOf(file)), FailureKind::fileInUse);
}

} // namespace zorva
