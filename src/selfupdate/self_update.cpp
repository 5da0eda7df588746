// The new updater's way from the release to the running program's place: fetched into the
// updater's own folder with its stated content, written beside the running program from bytes
// checked again as they are written, asked for its version, then swapped in.
#include "files.h"
#include "manifest.h"
#include "own_folder.h"
#include "program.h"
#include "selfupdate.h"
#include "trust.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace zorva {
namespace {

// The time a program has to answer --version.
constexpr std::chrono::seconds healthCheckLimit{10};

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

Failure failedCheck(const UpdaterProgram& program, const std::string& how) {
    return Failure("The new Zorva Updater " + program.name + " failed its check: " + how +
                   ". This one stays in place.");
}

std::string lastSystemText() { return std::generic_category().message(errno); }

// Copies the bytes of `in` to `out`, each once, and tells whether they are the program as
// published: what is run and installed is what is checked here. No more than the stated size
// is ever written.
bool copyAsPublished(std::FILE* in, std::FILE* out, const UpdaterProgram& program,
                     const fs::path& installed) {
    Sha256 digest;
    std::uint64_t size = 0;
    std::array<char, std::size_t{64} * 1024> buffer{};
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (count > program.size - size)
            return false;
        if (std::fwrite(buffer.data(), 1, count, out) != count)
            throw folderFailure(installed, lastSystemText(), program.name);
        digest.add(buffer.data(), count);
        size += count;
    }
    return !std::ferror(in) && size == program.size && digest.finishHex() == program.sha256;
}

// The copy is written fresh, never through whatever stood at its place, from the downloaded
// file opened once, and takes the installed program's permissions.
void stageCopy(const fs::path& downloaded, const fs::path& staged, const fs::path& installed,
               const UpdaterProgram& program) {
    const FileOwner in = openFileItselfForReading(downloaded);
    if (!in)
        throw failedCheck(program, "its download could not be read again");
    std::error_code error;
    FileOwner out = createFreshFile(staged, error);
    if (!out)
        throw folderFailure(installed, error.message(), program.name);
    if (!copyAsPublished(in.get(), out.get(), program, installed))
        throw failedCheck(program, "its download changed after it was checked");
    if (!closeFile(std::move(out)))
        throw folderFailure(installed, lastSystemText(), program.name);
    fs::permissions(staged, fs::status(installed).permissions(), error);
    if (error)
        throw folderFailure(installed, error.message(), program.name);
}

// The program's output without the line feed that ends its one line.
std::string answerIn(const fs::path& outputFile) {
    const FileOwner stream = openFileItselfForReading(outputFile);
    std::string answer(answerLimit, '\0');
    answer.resize(stream ? std::fread(answer.data(), 1, answer.size(), stream.get()) : 0);
    if (!answer.empty() && answer.back() == '\n')
        answer.pop_back();
    return answer;
}

// The answer's file goes however the check ends.
struct RemovedAtEnd {
    ~RemovedAtEnd() { removeQuietly(path); }
    fs::path path;
};

// The program must run here, as this build, and be the version it was published as.
void checkHealth(const fs::path& staged, const fs::path& outputFile,
                 const UpdaterProgram& program) {
    const RemovedAtEnd removed{outputFile};
    std::optional<int> exitCode;
    try {
        exitCode = runWithin(staged, {"--version"}, outputFile, healthCheckLimit);
    } catch (const Failure& failure) {
        throw failedCheck(program, failure.what());
    }
    const std::string answer = answerIn(outputFile);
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
    // Anyone else who could write there could swap the program between its check and its run.
    if (!makeOwnFolder(folder))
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
        stageCopy(downloaded, staged, installed, program);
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
