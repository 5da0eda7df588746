// The release tool and the document of updater programs on offer: their sizes and digests
// written in, and each program checked for being what the document says, a program of its
// platform, under the release's signature.
#include "commands.h"
#include "findings.h"
#include "release_files.h"

#include "manifest.h"
#include "selfupdate.h"
#include "trust.h"

#include <cstring>

namespace zorva {
namespace {

// Enough of a program's head to find its header: an executable of Windows names where its
// header begins within the first kilobytes.
const std::size_t headLength = 4096;

// The content and the head come from the same read of the file, so the digest and the header check
// speak of the same bytes.
struct MeasuredProgram {
    FileContent content;
    std::string head;
};

// Reads the file once: measureFile hands over its pieces, and the callback keeps a copy of the
// first headLength bytes. Of two pieces of 3000 bytes, the first is kept whole and the second
// gives 1096. A shorter file leaves a shorter head, so whoever reads the head must check its
// length.
MeasuredProgram measureProgram(const fs::path& file) {
    MeasuredProgram measured;
    measured.content = measureFile(file, [&](const char* bytes, std::size_t count) {
        if (measured.head.size() < headLength)
            measured.head.append(bytes, std::min(count, headLength - measured.head.size()));
    });
    return measured;
}

// Goes from the last byte down, so that the first ends lowest: 0x64 0x86 gives 0x86, then 0x8664.
// The caller makes sure that offset + width lies within the bytes; a width above 4 would lose the
// upper ones. The cast keeps bytes from 0x80 up from turning negative.
std::uint32_t littleEndianAt(const std::string& bytes, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t index = width; index-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    return value;
}

// The width is passed because an expected text may hold zero bytes, as "PE\0\0" does, where a
// string comparison would stop early.
bool hasAt(const std::string& bytes, std::size_t offset, const char* expected, std::size_t width) {
    return bytes.size() >= offset + width &&
           std::memcmp(bytes.data() + offset, expected, width) == 0;
}

// An ELF file of 64-bit, little-endian x86-64 code.
bool isLinuxX8664(const std::string& head) {
    const std::uint32_t machineX8664 = 62;
    // The literal is split because E is a hexadecimal digit and would be taken into the \x7f
    // escape. The machine fills bytes 18 and 19, hence the 20 bytes asked for before it is read.
    return hasAt(head, 0,
                 "\x7f"
                 "ELF\x02\x01",
                 6) &&
           head.size() >= 20 && littleEndianAt(head, 18, 2) == machineX8664;
}

// A PE32+ file of x86-64 code: the DOS header's pointer leads to "PE\0\0", the machine and,
// after the file header, the optional header's magic.
bool isWindowsX8664(const std::string& head) {
    const std::uint32_t machineX8664 = 0x8664;
    const std::uint32_t magicPe32Plus = 0x20b;
    // The pointer's four bytes at 0x3c end at 0x40, so a shorter head must be turned away before
    // they are read.
    if (!hasAt(head, 0, "MZ", 2) || head.size() < 0x40)
        return false;
    const std::size_t pe = littleEndianAt(head, 0x3c, 4);
    // The pointer is the file's own claim, so it is bounded before anything is added to it. The
    // magic lies 24 bytes on, after 4 of signature and 20 of file header, and ends at 26: a
    // pointer of 0x80 needs a head of 154 bytes.
    return pe <= headLength && hasAt(head, pe, "PE\0\0", 4) && head.size() >= pe + 26 &&
           littleEndianAt(head, pe + 4, 2) == machineX8664 &&
           littleEndianAt(head, pe + 24, 2) == magicPe32Plus;
}

// A new platform needs its row here, or headerFinding reports each of its programs.
const struct {
    const char* platform;
    const char* header;
    bool (*matches)(const std::string& head);
} programHeaders[] = {
    {"linux-x86_64", "an ELF program of x86-64", isLinuxX8664},
    {"windows-x86_64", "a PE32+ program of x86-64", isWindowsX8664},
};

// An empty text means that the header fits the platform.
std::string headerFinding(const std::string& platform, const std::string& head) {
    for (const auto& known : programHeaders) {
        if (platform == known.platform)
            return known.matches(head)
                       ? ""
                       : "not " + std::string(known.header) + ", as " + platform + " needs";
    }
    return "platform " + printableName(platform) + " is none a client is built for";
}

// Findings gather in one member across the steps, so an object serves for one run; a second would
// repeat the first one's.
class UpdaterDocumentCheck {
public:
    UpdaterDocumentCheck(fs::path folder, const std::optional<PublicKey>& key)
        : dir(std::move(folder)), trustedKey(key) {}

    std::vector<ReleaseFinding> run() {
        std::vector<UpdaterProgram> programs;
        // Without a readable document there is nothing to compare, so the run ends here, before
        // the signature is looked at.
        if (!succeeds(findings, updaterDocumentName, [&] {
                programs = parseUpdaterDocument(
                    downloadableFileIn(dir, updaterDocumentName, manifestSizeLimit));
            }))
            return findings;
        for (const UpdaterProgram& program : programs)
            checkProgram(program);
        if (trustedKey)
            for (ReleaseFinding& finding :
                 signedLikeTheManifests(dir, updaterDocumentName, *trustedKey))
                findings.push_back(std::move(finding));
        return findings;
    }

private:
    void add(const std::string& subject, const std::string& text) {
        findings.push_back(ReleaseFinding{"error", subject, text});
    }

    // A path, existence or reading failure ends the check of this program only. Size, digest and
    // header are then judged independently, so one wrong file can bring three findings.
    void checkProgram(const UpdaterProgram& program) {
        fs::path file;
        MeasuredProgram measured;
        if (!succeeds(findings, program.name, [&] { file = plainFileIn(dir, program.name); }))
            return;
        if (!pathExists(file)) {
            add(program.name, "published file missing: " + messagePath(file));
            return;
        }
        if (!succeeds(findings, program.name, [&] { measured = measureProgram(file); }))
            return;
        if (program.size != measured.content.size)
            add(program.name, "stated size " + std::to_string(program.size) +
                                  " bytes, the file has " + std::to_string(measured.content.size));
        if (program.sha256 != measured.content.sha256)
            add(program.name,
                "stated SHA-256 " + program.sha256 + ", the file has " + measured.content.sha256);
        const std::string header = headerFinding(program.platform, measured.head);
        if (!header.empty())
            add(program.name, header);
    }

    fs::path dir;
    std::optional<PublicKey> trustedKey;
    std::vector<ReleaseFinding> findings;
};

} // namespace

// The new text is complete before the document is written, so an exception on the way leaves the
// old one in place.
void hashUpdaterDocument(const fs::path& releaseDir) {
    if (!pathExists(releaseDir / updaterDocumentName))
        return;
    const fs::path document =
        downloadableFileIn(releaseDir, updaterDocumentName, manifestSizeLimit);
    const std::string text =
        withStatedContent(readWholeFile(document), [&](const std::string& name) {
            // The name comes from the document's text, so it is judged before a path is made of
            // it.
            if (!isPlainProgramName(name))
                throw Failure("Blocked updater program outside the release folder: " +
                              printableName(name));
            return measureFile(plainFileIn(releaseDir, name));
        });
    writeWholeFile(document, text);
}

// An empty result means either no document or nothing found; the caller cannot tell which.
std::vector<ReleaseFinding> checkUpdaterDocument(const fs::path& releaseDir,
                                                 const std::optional<PublicKey>& trustedKey) {
    if (!pathExists(releaseDir / updaterDocumentName))
        return {};
    return UpdaterDocumentCheck(releaseDir, trustedKey).run();
}

// The signature is listed whether or not it exists. Parsing ends before the first program is
// added, so an unreadable document still gives exactly the first two names.
std::vector<std::string> updaterDocumentFiles(const fs::path& releaseDir) {
    if (!pathExists(releaseDir / updaterDocumentName))
        return {};
    std::vector<std::string> files{updaterDocumentName,
                                   std::string(updaterDocumentName) + signatureSuffix};
    try {
        for (const UpdaterProgram& program : parseUpdaterDocument(
                 downloadableFileIn(releaseDir, updaterDocumentName, manifestSizeLimit)))
            files.push_back(program.name);
    } catch (const std::exception&) {
        // the check of the document reports why it cannot be read
    }
    return files;
}

} // namespace zorva
