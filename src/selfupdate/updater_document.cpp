// The document of updater programs on offer, read object by object like the modpak list, and
// the choice of the program this build may become.
#include "manifest.h"
#include "selfupdate.h"

#include <algorithm>
#include <cmath>

namespace zorva {
namespace {

Failure invalidEntry(std::size_t number, const std::string& what) {
    return Failure("Invalid updater entry " + std::to_string(number) + " of " +
                   updaterDocumentName + ": " + what);
}

// The program lands beside the running one under a name of ours; its published name only
// has to be a file of the release's folder.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && !hasControlCharacter(name) &&
           name.find_first_of("/\\:") == std::string::npos;
}

UpdaterProgram programFrom(const std::string& objectText, std::size_t number) {
    UpdaterProgram program;
    try {
        program.platform = readStringField(objectText, "platform");
        program.version = readNumberField(objectText, "zorvaVersion");
        program.name = readStringField(objectText, "name");
        program.size = readUnsignedField(objectText, "size");
        program.sha256 = readStringField(objectText, "sha256");
    } catch (const Failure& failure) {
        throw invalidEntry(number, failure.what());
    }
    if (!isLowerHexSha256(program.sha256))
        throw invalidEntry(number, "sha256 is not 64 lower-case hexadecimal digits");
    if (!isPlainFileName(program.name))
        throw invalidEntry(number,
                           "name " + printableName(program.name) + " is not a plain file name");
    return program;
}

} // namespace

std::vector<UpdaterProgram> parseUpdaterDocument(const fs::path& path) {
    std::vector<UpdaterProgram> programs;
    for (const std::string& objectText : fetchedListObjects(path))
        programs.push_back(programFrom(objectText, programs.size() + 1));
    return programs;
}

std::optional<UpdaterProgram> chooseUpdater(const std::vector<UpdaterProgram>& programs,
                                            const std::string& platform, double requiredVersion) {
    const auto fits = [&](const UpdaterProgram& program) {
        return program.platform == platform &&
               std::trunc(program.version) == std::trunc(requiredVersion);
    };
    const auto found = std::find_if(programs.begin(), programs.end(), fits);
    if (found == programs.end())
        return std::nullopt;
    return *found;
}

} // namespace zorva
