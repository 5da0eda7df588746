// The new updater's way from the release to the running program's place: fetched into the
// waiting folder with its stated content, copied beside the running program, asked for its
// version, then swapped in.
#include "files.h"
#include "manifest.h"
#include "selfupdate.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace zorva {
namespace {

// A healthy answer is one short line; more is never read.
const std::size_t answerLimit = 256;

bool isPlainHttp(const std::string& url) {
    std::string scheme = url.substr(0, 7);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return scheme == "http://";
}

// "<stem><tag><extension>" beside the program, so that "zorvaupdater_cpp.exe" keeps its
// extension, which Windows needs to run a program.
fs::path besideProgram(const fs::path& installed, const std::string& tag) {
    return installed.parent_path() / (installed.stem().native() + pathFromNarrow(tag).native() +
                                      installed.extension().native());
}

// The copy takes the installed program's permissions; whatever stood at its place, a link
// included, is replaced rather than written through.
void stageCopy(const fs::path& downloaded, const fs::path& staged, const fs::path& installed,
               const std::string& name) {
    std::error_code error;
    fs::remove(staged, error);
    if (!error)
        fs::copy_file(downloaded, staged, error);
    if (!error)
        fs::permissions(staged, fs::status(installed).permissions(), error);
    if (error)
        throw folderFailure(installed, error.message(), name);
}

// The program's output without the line feed that ends its one line.
std::string answerIn(const fs::path& outputFile) {
    std::ifstream stream(outputFile, std::ios::binary);
    std::string answer(answerLimit, '\0');
    stream.read(answer.data(), static_cast<std::streamsize>(answer.size()));
    answer.resize(static_cast<std::size_t>(stream.gcount()));
    if (!answer.empty() && answer.back() == '\n')
        answer.pop_back();
    return answer;
}

Failure failedCheck(const UpdaterProgram& program, const std::string& how) {
    return Failure("The new Zorva Updater " + program.name + " failed its check: " + how +
                   ". This one stays in place.");
}

// The program must run here, as this build, and be the version it was published as.
void checkHealth(const fs::path& staged, const fs::path& outputFile,
                 const UpdaterProgram& program) {
    std::optional<int> exitCode;
    try {
        exitCode = runWithin(staged, {"--version"}, outputFile, healthCheckLimit);
    } catch (const Failure& failure) {
        throw failedCheck(program, failure.what());
    }
    const std::string answer = answerIn(outputFile);
    removeQuietly(outputFile);
    if (!exitCode)
        throw failedCheck(program, "it did not answer --version within " +
                                       std::to_string(healthCheckLimit.count()) + " s");
    if (*exitCode != 0)
        throw failedCheck(program,
                          "it answered --version with exit code " + std::to_string(*exitCode));
    const std::string expected = "zorvaupdater-cpp/" + versionText(program.version);
    if (answer != expected)
        throw failedCheck(program, "it answered --version with \"" + printableName(answer) +
                                       "\", not \"" + expected + "\"");
}

} // namespace

void refuseUnprotectedUpdater(const std::string& baseUrl,
                              const std::optional<fs::path>& sourceDir) {
    if (!sourceDir && isPlainHttp(baseUrl))
        throw Failure("Refused to install the new Zorva Updater: it would come over plain HTTP, "
                      "unsigned, so anyone on the way could change it. The server's operator "
                      "can serve it over HTTPS or sign the release.");
}

std::string replacementQuestion(const UpdaterProgram& program) {
    return "Zorva Updater " + versionText(program.version) +
           " is available: click OK to download it, let it take this one's place and continue "
           "the update with it.";
}

fs::path updaterDownloadPath(const UpdaterProgram& program, const fs::path& installRoot) {
    const fs::path folder = installRoot / earlyDownloadFolderName;
    std::error_code error;
    fs::create_directory(folder, error);
    // Never followed: a link there could lead the download anywhere.
    if (error || !fs::is_directory(fs::symlink_status(folder)))
        throw fileFailure("create", folder);
    return folder / program.name;
}

FetchRules updaterFetchRules(const UpdaterProgram& program) {
    FetchRules rules;
    rules.expected =
        ExpectedContent{"Updater program " + program.name, program.size, program.sha256};
    return rules;
}

void replaceUpdater(const fs::path& installed, const fs::path& downloaded,
                    const UpdaterProgram& program) {
    const fs::path staged = besideProgram(installed, ".new");
    try {
        stageCopy(downloaded, staged, installed, program.name);
        checkHealth(staged, downloaded.string() + ".version", program);
        swapPrograms(installed, staged, asideProgramPath(installed), program.name);
    } catch (...) {
        removeQuietly(staged);
        removeQuietly(downloaded);
        throw;
    }
    removeQuietly(downloaded);
}

fs::path asideProgramPath(const fs::path& installed) { return besideProgram(installed, ".old"); }

Failure folderFailure(const fs::path& installed, const std::string& why, const std::string& name) {
    return Failure("Unable to replace the Zorva Updater in " +
                   narrowFromPath(installed.parent_path()) + ": " + why +
                   ". Nothing was changed; the new version, " + name +
                   ", can be installed there by hand.");
}

} // namespace zorva
