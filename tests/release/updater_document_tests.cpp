// The release tool and the document of updater programs on offer: hash writes each
// program's size and digest in, and check tells each program that is not what the document
// says, or not a program of its platform, and a signature a client with the key refuses.
#include "commands.h"
#include "manifest.h"
#include "signing_key.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace zorva::test {
namespace {

void putLittleEndian16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xff);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

// The head of a Windows program: the DOS header pointing at the PE header, its machine and
// its optional header's magic; nothing else is read.
std::string windowsProgram(std::uint16_t machine = 0x8664, std::uint16_t magic = 0x20b) {
    std::string bytes(0x200, '\0');
    bytes.replace(0, 2, "MZ");
    bytes[0x3c] = '\x80';
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    putLittleEndian16(bytes, 0x84, machine);
    putLittleEndian16(bytes, 0x80 + 24, magic);
    return bytes;
}

std::string entry(const std::string& platform, const std::string& name) {
    return R"({"platform":")" + platform + R"(","zorvaVersion":4,"name":")" + name + R"("})";
}

// An entry with every field, stating the size and digest of a file of the folder's name.
std::string stated(const std::string& platform, const std::string& version,
                   const std::string& name) {
    return R"({"platform":")" + platform + R"(","zorvaVersion":)" + version + R"(,"name":")" +
           name + R"(","size":512,"sha256":")" + std::string(64, 'a') + R"("})";
}

class UpdaterDocumentRelease : public testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "zorvaconfigremote.json", R"({"os":"linux","url":"","zorvaVersion":4})");
        writeFile(dir / "zorvafile.json", "[]");
        writeFile(dir / "zorvamodremote1.json", "[]");
        fs::copy_file(updaterProgram(), dir / "updater-linux",
                      fs::copy_options::overwrite_existing);
        writeFile(dir / "updater.exe", windowsProgram());
        offer(entry("linux-x86_64", "updater-linux") + "," +
              entry("windows-x86_64", "updater.exe"));
    }

    void offer(const std::string& entries) const {
        writeFile(dir / "zorvaupdater.json", "[" + entries + "]");
        hashRelease(dir.path());
    }

    std::vector<std::string> findings(const std::optional<PublicKey>& key = std::nullopt) const {
        std::vector<std::string> lines;
        for (const ReleaseFinding& finding : checkUpdaterDocument(dir.path(), key))
            lines.push_back(finding.severity + ": " + finding.subject + ": " + finding.text);
        return lines;
    }

    TempDir dir;
};

TEST_F(UpdaterDocumentRelease, HashStatesEveryProgramAndCheckFindsItSound) {
    const std::string document = readFile(dir / "zorvaupdater.json");
    for (const char* name : {"updater-linux", "updater.exe"}) {
        SCOPED_TRACE(name);
        const std::string stated = R"("name":")" + std::string(name) + R"(","size":)" +
                                   std::to_string(fs::file_size(dir / name)) + R"(,"sha256":")" +
                                   sha256Of(dir / name) + "\"";
        EXPECT_NE(document.find(stated), std::string::npos) << document;
    }
    EXPECT_EQ(findings(), std::vector<std::string>{});
    fs::remove(dir / "zorvaupdater.json");
    hashRelease(dir.path());
    EXPECT_FALSE(fs::exists(dir / "zorvaupdater.json"));
    EXPECT_EQ(findings(), std::vector<std::string>{});
}

// Clients fetch the document, its signature and the programs it offers: none of them is a
// file the manifests forgot, while a program nobody offers still is.
TEST_F(UpdaterDocumentRelease, TheWholeCheckCountsWhatTheDocumentOffersAsNamed) {
    writeFile(dir / "zorvaupdater.json.minisig", "signature");
    writeFile(dir / "updater-old.exe", windowsProgram());
    std::vector<std::string> unnamed;
    for (const ReleaseFinding& finding : checkReleaseFully(dir.path(), CheckInputs{}).findings)
        if (finding.text.rfind("no manifest names this file", 0) == 0)
            unnamed.push_back(finding.subject);
    EXPECT_EQ(unnamed, std::vector<std::string>{"updater-old.exe"});
}

TEST_F(UpdaterDocumentRelease, HashRefusesAProgramOutsideTheFolder) {
    for (const std::string name : {"../updater-linux", "CON"}) {
        writeFile(dir / "zorvaupdater.json", "[" + entry("linux-x86_64", name) + "]");
        EXPECT_EQ(failureText([&] { hashRelease(dir.path()); }),
                  "Blocked updater program outside the release folder: " + name);
    }
}

TEST_F(UpdaterDocumentRelease, CheckTellsEveryProgramThatIsNotWhatTheDocumentSays) {
    const std::string elfOfArm = [&] {
        std::string bytes = readFile(dir / "updater-linux");
        putLittleEndian16(bytes, 18, 183);
        return bytes;
    }();
    const struct {
        std::string what;
        std::function<void()> fault;
        std::string finding;
    } cases[] = {
        {"changed after hashing", [&] { writeFile(dir / "updater.exe", windowsProgram(0x14c)); },
         "error: updater.exe: stated SHA-256 "},
        {"longer after hashing", [&] { writeFile(dir / "updater.exe", windowsProgram() + "x"); },
         "error: updater.exe: stated size 512 bytes, the file has 513"},
        {"missing", [&] { fs::remove(dir / "updater.exe"); },
         "error: updater.exe: published file missing: " + (dir / "updater.exe").string()},
        {"a Windows program for Linux", [&] { offer(entry("linux-x86_64", "updater.exe")); },
         "error: updater.exe: not an ELF program of x86-64, as linux-x86_64 needs"},
        {"an ELF program of another machine",
         [&] {
             writeFile(dir / "updater-linux", elfOfArm);
             offer(entry("linux-x86_64", "updater-linux"));
         },
         "error: updater-linux: not an ELF program of x86-64, as linux-x86_64 needs"},
        {"a Linux program for Windows", [&] { offer(entry("windows-x86_64", "updater-linux")); },
         "error: updater-linux: not a PE32+ program of x86-64, as windows-x86_64 needs"},
        {"a 32-bit Windows program",
         [&] {
             writeFile(dir / "updater.exe", windowsProgram(0x8664, 0x10b));
             offer(entry("windows-x86_64", "updater.exe"));
         },
         "error: updater.exe: not a PE32+ program of x86-64, as windows-x86_64 needs"},
        {"an unknown platform", [&] { offer(entry("linux-sparc", "updater-linux")); },
         "error: updater-linux: platform linux-sparc is none a client is built for"},
        {"a document the updater refuses",
         [&] {
             writeFile(dir / "zorvaupdater.json",
                       R"([{"platform":"linux-x86_64","zorvaVersion":4,"name":"updater-linux",)"
                       R"("size":1}])");
         },
         "error: zorvaupdater.json: Invalid updater entry 1 of zorvaupdater.json: Missing string "
         "field: sha256"},
        {"a Windows device for a name",
         [&] {
             writeFile(dir / "zorvaupdater.json",
                       "[" + stated("windows-x86_64", "4", "nul.exe") + "]");
         },
         "error: zorvaupdater.json: Invalid updater entry 1 of zorvaupdater.json: name nul.exe is "
         "not a plain file name"},
        {"one of the updater's own files for a name",
         [&] {
             writeFile(dir / "zorvaupdater.json",
                       "[" + stated("linux-x86_64", "4", "zorvamodlocal.json") + "]");
         },
         "error: zorvaupdater.json: Invalid updater entry 1 of zorvaupdater.json: name "
         "zorvamodlocal.json is not a plain file name"},
        {"a version its program cannot name",
         [&] {
             writeFile(dir / "zorvaupdater.json",
                       "[" + stated("linux-x86_64", "4.95", "updater-linux") + "]");
         },
         "error: zorvaupdater.json: Invalid updater entry 1 of zorvaupdater.json: zorvaVersion "
         "4.95 has more than the one decimal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        const std::vector<std::string> found = findings();
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const std::string& line) {
            return line.rfind(c.finding, 0) == 0;
        })) << testing::PrintToString(found);
        SetUp();
        EXPECT_EQ(findings(), std::vector<std::string>{});
    }
}

TEST_F(UpdaterDocumentRelease, WithAKeyTheDocumentIsSignedWithTheReleaseSerial) {
    const SigningKey key;
    const PublicKey trusted = parsePublicKey(key.publicKeyText());
    key.signFile(dir / "zorvaconfigremote.json", "serial=3");
    const struct {
        std::string what;
        std::function<void()> sign;
        std::vector<std::string> found;
    } cases[] = {
        {"the release's serial", [&] { key.signFile(dir / "zorvaupdater.json", "serial=3"); }, {}},
        {"unsigned",
         [&] { fs::remove(dir / "zorvaupdater.json.minisig"); },
         {"error: zorvaupdater.json: signature missing: " +
          (dir / "zorvaupdater.json.minisig").string()}},
        {"another serial",
         [&] { key.signFile(dir / "zorvaupdater.json", "serial=4"); },
         {"error: zorvaupdater.json: serial 4, but zorvaconfigremote.json has 3"}},
        {"changed after signing",
         [&] {
             key.signFile(dir / "zorvaupdater.json", "serial=3");
             offer(entry("linux-x86_64", "updater-linux"));
         },
         {"error: zorvaupdater.json: Signature of zorvaupdater.json does not match it"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.sign();
        EXPECT_EQ(findings(trusted), c.found);
    }
}

} // namespace
} // namespace zorva::test
