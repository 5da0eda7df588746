/*
 * Turns the release tool's command line into one command's run, its printed result and an exit
 * code. releaseToolMain hands the command to runCommand, which picks a run function; those with
 * options take them out of an Arguments object and then ask it for the remaining words, an order
 * that matters because rest() refuses whatever option is still there. A release given by address
 * is fetched into a scratch folder that lasts as long as its ReleaseAt, so that object must
 * outlive the work on the folder. Misuse travels as WrongUsage and ends in the usage text, other
 * failures as standard exceptions that end in their message.
 */
#include "commands.h"
#include "json_text.h"
#include "password.h"
#include "release.h"
#include "release_download.h"
#include "release_files.h"
#include "signing.h"
#include "statements.h"

#include "manifest.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace zorva {
namespace {

const char* const usageText =
    "Usage: zorva-release build DIR [--previous DIR] [--write-removals] [NEW-MODPAK...]\n"
    "       zorva-release index DIR\n"
    "       zorva-release sign DIR --secret-key FILE [--serial N] [--expires WHEN]\n"
    "                          [--previous DIR|URL]\n"
    "       zorva-release check DIR|URL [--key FILE] [--previous DIR|URL] [--json]\n"
    "       zorva-release hash DIR\n"
    "  build DIR  write DIR/zorvamodremote1.json: the previous release's modpaks (--previous,\n"
    "             else DIR's own list) keep their numbers, a file DIR lacks copied in from\n"
    "             --previous, the NEW-MODPAK files take the next ones in the order given;\n"
    "             sizes and SHA-256 filled; a missing zorvafile.json or zorvaconfigremote.json\n"
    "             is provided. With --previous, proposes the file-list removals that bring its\n"
    "             clients to the new files; --write-removals adds them to DIR/zorvafile.json\n"
    "  index DIR  write DIR/zorvacontent.json: every file a client has once the release is\n"
    "             applied, with the modpak that writes it last, its size and SHA-256, for\n"
    "             players to verify and repair their installation by; run it again whenever a\n"
    "             modpak or the file list changes\n"
    "  sign DIR   sign the manifests, zorvacontent.json and every document DIR holds a\n"
    "             signature of, serial one above the previous release's unless --serial;\n"
    "             WHEN is a time (2027-06-30T00:00:00Z), a date (2027-06-30) or a duration\n"
    "             (30d, 12h, 2w). A key with a password takes it from ZORVA_RELEASE_PASSWORD,\n"
    "             else asks once\n"
    "  check      check the release folder, or the release served at URL, as a client would\n"
    "             read it, and its zorvacontent.json against the release; --previous compares\n"
    "             it with the release before it; one line per finding and a summary, --json\n"
    "             one JSON object per line; exit code 0 only when it is sound\n"
    "  hash DIR   write the size and SHA-256 of every modpak file into DIR/zorvamodremote1.json\n"
    "A release's path: build, index, sign, check, a trial with the updater's --source-dir,\n"
    "publish, check URL.\n";

const char* const passwordVariable = "ZORVA_RELEASE_PASSWORD";

// A command line the tool does not understand: the usage is shown instead of a failure.
struct WrongUsage {};

// The words after the command: options with their values, and the rest in order.
class Arguments {
public:
    // Skips the program's name and the command, so argc must be at least 2; runCommand gets here
    // only with a command it recognised, which ensures that.
    Arguments(int argc, const char* const* argv) : words(argv + 2, argv + argc) {}

    // The value of `option`, taken out of the words; nothing when it is not given.
    std::optional<std::string> take(const std::string& option) {
        // Only the first occurrence is taken. A repeated option stays among the words, where
        // rest() rejects it.
        for (std::size_t at = 0; at < words.size(); ++at) {
            if (words[at] != option)
                continue;
            // An option that is the last word has no value to take.
            if (at + 1 == words.size())
                throw WrongUsage{};
            // Copied before the erase, which moves the later words down over this place.
            std::string value = words[at + 1];
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(at),
                        words.begin() + static_cast<std::ptrdiff_t>(at) + 2);
            return value;
        }
        return std::nullopt;
    }
    // As with take(), a second occurrence is left for rest() to refuse.
    bool takeFlag(const std::string& option) {
        for (std::size_t at = 0; at < words.size(); ++at) {
            if (words[at] == option) {
                words.erase(words.begin() + static_cast<std::ptrdiff_t>(at));
                return true;
            }
        }
        return false;
    }
    // What is left, which must not be an option.
    std::vector<std::string> rest() const {
        // Unknown options, repeated ones and those of another command end here, as long as the
        // command has taken its own first. A word with a single dash passes as an ordinary one.
        for (const std::string& word : words)
            if (word.rfind("--", 0) == 0)
                throw WrongUsage{};
        return words;
    }

private:
    std::vector<std::string> words;
};

// A release given as a folder or as the address clients fetch it from, fetched first then.
class ReleaseAt {
public:
    ReleaseAt(const std::string& where, bool onlyUnstatedModPaks) : given(where) {
        // For a folder nothing is fetched: scratch stays empty, folder() gives the path as typed,
        // and notServed has no entries.
        if (!isReleaseUrl(where))
            return;
        // The scratch folder is a member before the download begins, so it is removed even if
        // downloadRelease throws. Since TempFolder can be neither copied nor moved, nor can this
        // class, which is why callers build it in place with emplace.
        scratch.emplace();
        notServed = downloadRelease(where, scratch->path(), onlyUnstatedModPaks);
    }
    // For a fetched release the path is good only while this object lives, since its end removes
    // the folder.
    fs::path folder() const { return scratch ? scratch->path() : pathFromNarrow(given); }
    // While it lives, what is said of the scratch folder's files names them by the addresses
    // they came from.
    std::optional<PathsShownAs> namedAsGiven() const {
        return scratch ? std::optional<PathsShownAs>(std::in_place, scratch->path(), given)
                       : std::nullopt;
    }

    // Files the server did not give are recorded here rather than thrown, and runCheck passes them
    // on to the check.
    NotServed notServed;

private:
    std::string given;
    std::optional<TempFolder> scratch;
};

std::uint64_t serialFrom(const std::string& text) {
    // Eighteen digits at most always fit 64 bits, so stoull cannot overflow; a sign, a space or
    // any other character is refused before it.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw Failure("Invalid serial: " + text + " (give a whole number)");
    return std::stoull(text);
}

int runBuild(Arguments arguments) {
    BuildOptions options;
    if (const std::optional<std::string> previous = arguments.take("--previous"))
        options.previousDir = pathFromNarrow(*previous);
    options.writeRemovals = arguments.takeFlag("--write-removals");
    std::vector<std::string> rest = arguments.rest();
    // The first word is the release folder and the others are new modpaks in the order given:
    // "build out a.zip b.zip" builds out with two new ones.
    if (rest.empty())
        throw WrongUsage{};
    const fs::path releaseDir = pathFromNarrow(rest.front());
    options.newModPaks.assign(rest.begin() + 1, rest.end());
    const BuiltRelease built = buildRelease(releaseDir, options);
    for (const std::string& name : built.copied)
        std::cout << "copied from the previous release: " << printableName(name) << '\n';
    // The size is dereferenced without a test, so buildRelease must return every entry with its
    // size stated.
    for (const ModPakEntry& modPak : built.modPaks)
        std::cout << "modpak " << modPak.modPakNum << ": " << printableName(modPak.name) << ", "
                  << *modPak.size << " bytes\n";
    // Without a removalsNumber there is no new modpak to place the removals before, and the line
    // says so instead of naming a number.
    for (const Removal& removal : built.removals)
        std::cout << (options.writeRemovals ? "removal" : "proposed removal") << ": "
                  << printableName(removal.name) << (removal.isDirectory ? "/" : "")
                  << (built.removalsNumber
                          ? " before modpak " + std::to_string(removal.modPakNum)
                          : std::string(" (no new modpak: clients of the previous release "
                                        "would never remove it)"))
                  << '\n';
    return 0;
}

int runIndex(const fs::path& releaseDir) {
    const ContentIndex index = indexRelease(releaseDir);
    std::uint64_t bytes = 0;
    for (const IndexedFile& file : index)
        bytes += file.size;
    std::cout << "indexed: " << index.size() << " files, " << bytes << " bytes, in "
              << narrowFromPath(releaseDir / contentIndexName) << '\n';
    return 0;
}

std::string passwordFor(const fs::path& keyFile) {
    // A variable that is set but empty still counts as given, so the terminal is asked only when
    // it is not set at all.
    if (const char* given = std::getenv(passwordVariable))
        return given;
    return askPasswordOnTerminal("Password for " + narrowFromPath(keyFile) + ": ",
                                 "set " + std::string(passwordVariable) + " to give it");
}

int runSign(Arguments arguments) {
    SignOptions options;
    const std::optional<std::string> keyFile = arguments.take("--secret-key");
    const std::optional<std::string> serial = arguments.take("--serial");
    const std::optional<std::string> expires = arguments.take("--expires");
    const std::optional<std::string> previous = arguments.take("--previous");
    const std::vector<std::string> rest = arguments.rest();
    if (!keyFile || rest.size() != 1)
        throw WrongUsage{};
    // The serial and the expiry are judged before a previous release is fetched or the key is
    // read, so a mistyped value fails at once with nothing written. A duration such as 30d
    // therefore counts from this moment, not from the signing.
    options.secretKeyFile = pathFromNarrow(*keyFile);
    if (serial)
        options.serial = serialFrom(*serial);
    if (expires)
        options.expires = expiryFrom(*expires, secondsNow());
    // Declared outside the if so that the scratch folder of a fetched release is still there when
    // signRelease reads the previous serials from it.
    std::optional<ReleaseAt> previousRelease;
    if (previous) {
        previousRelease.emplace(*previous, true);
        options.previousDir = previousRelease->folder();
    }
    // The password is passed as a function because signRelease calls it only when the key file
    // needs one; an unprotected key prompts for nothing.
    const ReleaseSignatures signedRelease = signRelease(
        pathFromNarrow(rest.front()), options, [&] { return passwordFor(options.secretKeyFile); });
    for (const std::string& document : signedRelease.documents)
        std::cout << "signed: " << printableName(document) << '\n';
    std::cout << "serial " << signedRelease.serial << ", "
              << (options.expires ? "expires " + rfc3339Text(*options.expires) : "no expiry")
              << ", key " << signedRelease.keyId << '\n';
    return 0;
}

struct CheckOptions {
    std::string release;
    std::optional<std::string> keyFile;
    std::optional<std::string> previous;
    bool json = false;
};

// Writes one line per finding in either form. In JSON the subject and text are escaped but the
// severity is written as it is, so it must stay a plain word; the modPakNum key is left out, not
// null, when the finding has no number.
void print(const ReleaseFinding& finding, const CheckOptions& options) {
    const bool numbered = finding.modPakNum.has_value();
    const std::string& text = finding.text;
    if (options.json)
        std::cout << R"({"severity":")" << finding.severity << R"(","subject":")"
                  << jsonStringText(finding.subject) << '"'
                  << (numbered ? ",\"modPakNum\":" + std::to_string(*finding.modPakNum) : "")
                  << R"(,"finding":")" << jsonStringText(text) << "\"}\n";
    else
        std::cout << finding.severity << ": " << printableName(finding.subject) << ": "
                  << printableName(text)
                  << (numbered ? " (modpak " + std::to_string(*finding.modPakNum) + ")" : "")
                  << '\n';
}

// An empty string marks an absent value here. In JSON it becomes null, and a present serial stays
// a bare number while the other two are quoted: serial 7 without expiry gives
// "serial":7,"expires":null.
void print(const ReleaseSummary& summary, bool json) {
    const std::string serial = summary.serial ? std::to_string(*summary.serial) : "";
    const std::string expires = summary.expires ? rfc3339Text(*summary.expires) : "";
    const std::string keyId = summary.keyId.value_or("");
    if (json) {
        std::cout << R"({"summary":{"modPaks":)" << summary.modPaks << R"(,"bytes":)"
                  << summary.bytes << R"(,"serial":)" << (serial.empty() ? "null" : serial)
                  << R"(,"expires":)" << (expires.empty() ? "null" : '"' + expires + '"')
                  << R"(,"keyId":)" << (keyId.empty() ? "null" : '"' + keyId + '"') << "}}\n";
        return;
    }
    std::cout << "summary: " << summary.modPaks << " modpaks, " << summary.bytes << " bytes, "
              << (serial.empty() ? "no serial" : "serial " + serial) << ", "
              << (expires.empty() ? "no expiry" : "expires " + expires) << ", "
              << (keyId.empty() ? "no key" : "key " + keyId) << '\n';
}

int runCheck(Arguments arguments) {
    CheckOptions options;
    options.keyFile = arguments.take("--key");
    options.previous = arguments.take("--previous");
    options.json = arguments.takeFlag("--json");
    const std::vector<std::string> rest = arguments.rest();
    if (rest.size() != 1)
        throw WrongUsage{};
    options.release = rest.front();
    CheckInputs inputs;
    // The key is parsed before anything is downloaded, so an unreadable one fails early.
    if (options.keyFile)
        inputs.trustedKey = parsePublicKey(readWholeFile(pathFromNarrow(*options.keyFile)));
    std::optional<ReleaseAt> previous;
    if (options.previous) {
        // With true, only modpaks whose entry states no SHA-256 are fetched for the previous
        // release; the release under check is fetched whole below.
        previous.emplace(*options.previous, true);
        inputs.previousDir = previous->folder();
    }
    const ReleaseAt release(options.release, false);
    inputs.notServed = release.notServed;
    // The name substitution has to be held in a variable while the check runs, since an unnamed
    // temporary would end before the call. It is dropped as the lambda returns, with the report
    // already made.
    const CheckReport report = [&] {
        const std::optional<PathsShownAs> named = release.namedAsGiven();
        return checkReleaseFully(release.folder(), inputs);
    }();
    int errors = 0;
    for (const ReleaseFinding& finding : report.findings) {
        print(finding, options);
        // Only errors decide the result: three warnings and no error still print "sound" and
        // return 0.
        errors += finding.severity == "error" ? 1 : 0;
    }
    // Left out in JSON mode, where every line must be an object of its own.
    if (!options.json)
        std::cout << (errors == 0 ? "sound" : "not sound: " + std::to_string(errors) + " errors")
                  << '\n';
    print(report.summary, options.json);
    return errors == 0 ? 0 : 1;
}

int runCommand(const std::string& command, int argc, const char* const* argv) {
    // argc counts the program and the command too, so 3 means exactly one word after "hash". Extra
    // words fall through to the usage, as they do for index; build and sign judge their own words.
    if (command == "hash" && argc == 3) {
        hashRelease(pathFromNarrow(argv[2]));
        return 0;
    }
    if (command == "check" && argc >= 3)
        return runCheck(Arguments(argc, argv));
    if (command == "build")
        return runBuild(Arguments(argc, argv));
    if (command == "index" && argc == 3)
        return runIndex(pathFromNarrow(argv[2]));
    if (command == "sign")
        return runSign(Arguments(argc, argv));
    // Reached by an unknown or missing command and by a wrong number of words for hash, index or
    // check.
    throw WrongUsage{};
}

} // namespace

int releaseToolMain(int argc, const char* const* argv) {
    try {
        // Runs before any argument is turned into a path.
        prepareNarrowTextConversions();
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << usageText;
            return 0;
        }
        // WrongUsage is not a std::exception, so the outer handler would not catch it. It gives
        // exit code 2, apart from the 1 of a failure or of an unsound release.
        try {
            return runCommand(command, argc, argv);
        } catch (const WrongUsage&) {
            std::cerr << usageText;
            return 2;
        }
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
}

} // namespace zorva
