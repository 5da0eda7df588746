// The document of updater programs on offer, read object by object like the modpak list, and
// the choice of the program this build may become.
#include "extract.h"
#include "manifest.h"
#include "selfupdate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace zorva {
namespace {

Failure invalidEntry(std::size_t number, const std::string& what) {
    return Failure("Invalid updater entry " + std::to_string(number) + " of " +
                   updaterDocumentName + ": " + what);
}

// The shortest text that reads back as the number.
std::string shortestText(double number) {
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, number);
    return std::string(text, result.ptr);
}

// A program names its version with one decimal, and is checked against that text; a version
// written with more would be chosen by its whole part and then checked against its rounding
// (4.95 answers 5.0), so a program of the next version could pass for it.
bool isNamedWithOneDecimal(double version) {
    const std::string text = versionText(version);
    double named = 0.0;
    const std::from_chars_result result =
        std::from_chars(text.data(), text.data() + text.size(), named);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && named == version;
}

// Keys of the entry itself: a `size` or `name` inside a nested value is not the program's.
UpdaterProgram statedProgram(const std::string& objectText) {
    const std::string own = withoutNestedValues(objectText);
    UpdaterProgram program;
    program.platform = readStringField(own, "platform");
    program.version = readNumberField(own, "zorvaVersion");
    program.name = readStringField(own, "name");
    program.size = readUnsignedField(own, "size");
    program.sha256 = readStringField(own, "sha256");
    return program;
}

UpdaterProgram programFrom(const std::string& objectText, std::size_t number) {
    UpdaterProgram program;
    try {
        program = statedProgram(objectText);
    } catch (const Failure& failure) {
        throw invalidEntry(number, failure.what());
    }
    if (!isNamedWithOneDecimal(program.version))
        throw invalidEntry(number, "zorvaVersion " + shortestText(program.version) +
                                       " has more than the one decimal a program names its "
                                       "version with");
    if (!isLowerHexSha256(program.sha256))
        throw invalidEntry(number, "sha256 is not 64 lower-case hexadecimal digits");
    if (!isPlainProgramName(program.name))
        throw invalidEntry(number,
                           "name " + printableName(program.name) + " is not a plain file name");
    return program;
}

} // namespace

// The program lands in the waiting folder under this name and is fetched by it, on every
// platform a client runs on: a name Windows would take for a device or strip of its final dots
// and spaces, or one of the updater's own files, is no plain name of a file.
bool isPlainProgramName(const std::string& name) {
    return !name.empty() && !hasControlCharacter(name) &&
           name.find_first_of("/\\") == std::string::npos && name.back() != '.' &&
           name.back() != ' ' && !reachesBeyondFilesOnWindows(name) && !isOwnDocumentName(name) &&
           !isLocalConfigName(name);
}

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
