// Downloads under Windows from the loopback server on the host: bytes land exactly as
// sent (no text-mode translation), TLS goes through the system's certificate store, and a
// destination held open without sharing cannot be replaced.
#include "fetch.h"
#include "loopback_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h> // after windows.h, whose types it uses

#include <memory>

namespace zorva::test {
namespace {

// The suffix goes after the whole name, so "1.7z" becomes "1.7z.part". The tests below expect the
// downloader to fill a file of this name and then rename it to the destination.
fs::path partOf(const fs::path& destination) { return destination.string() + ".part"; }

// A unique_ptr skips its deleter only for null. INVALID_HANDLE_VALUE is not null, so code holding
// a HandleOwner has to compare with that constant to detect a failed open.
struct HandleCloser {
    void operator()(HANDLE handle) const { (void)CloseHandle(handle); }
};
using HandleOwner = std::unique_ptr<void, HandleCloser>;

TEST(WindowsDownload, WritesTheBytesAsSentWithoutLineEndTranslation) {
    const TempDir site;
    const TempDir install;
    const LoopbackServer server(site.path());
    // The length is explicit because a string built from the literal alone would stop at the zero
    // after 13 bytes. The 19 bytes are the 18 written characters and the literal's own terminating
    // zero.
    const std::string body("line\nother\r\n\x1a\0end\n", 19);
    writeFile(site / "1.7z", body);
    Downloader().downloadFile(server.url() + "1.7z", install / "1.7z");
    EXPECT_EQ(readFile(install / "1.7z"), body);
    EXPECT_EQ(server.requests(),
              std::vector<std::string>{"GET /1.7z HTTP/1.1\tzorvaupdater-cpp/3.0"});
}

TEST(WindowsDownload, DestinationHeldOpenWithoutSharingIsNotReplaced) {
    const TempDir site;
    const TempDir install;
    const LoopbackServer server(site.path());
    writeFile(site / "1.7z", "complete");
    const fs::path destination = install / "1.7z";
    writeFile(destination, "old");
    // Share mode 0 refuses every other open of the file, for deletion too, while the handle lives,
    // so it must still be held when the download tries its rename.
    const HandleOwner held(CreateFileW(destination.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    const std::string failure =
        failureText([&] { Downloader().downloadFile(server.url() + "1.7z", destination); });
    EXPECT_EQ(failure.rfind("rename: ", 0), 0U) << failure;
    // The message quotes both paths, the partial file first and the destination second.
    EXPECT_NE(failure.find(": \"" + partOf(destination).string() + "\", \"" + destination.string() +
                           "\""),
              std::string::npos)
        << failure;
    // The failed rename leaves the completed partial file behind. The destination itself can't be
    // read here, since it is still held without sharing.
    EXPECT_EQ(readFile(partOf(destination)), "complete");
}

class WindowsSecureDownload : public testing::Test {
protected:
    // The certificate carries the loopback address as an IP alternative name, so it matches the
    // host and what remains to refuse is its missing trust. A failed assertion here keeps the test
    // body from running.
    void SetUp() override {
        const ProgramResult made = runProgram(
            ZORVA_OPENSSL,
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", tls.key.string(), "-out", tls.certificate.string(), "-outform", "PEM"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        writeFile(site / "1.7z", "secret");
    }

    TempDir site;
    TempDir keys;
    TempDir install;
    // Declared after the key folder because its initializer builds both paths from it.
    const Tls tls{keys / "certificate.pem", keys / "key.pem"};
};

TEST_F(WindowsSecureDownload, SelfSignedCertificateIsRefused) {
    const LoopbackServer server(site.path(), tls);
    const std::string url = server.url() + "1.7z";
    // Without this check a server that fell back to plain HTTP would make the test meaningless.
    ASSERT_EQ(url.rfind("https://", 0), 0U);
    EXPECT_EQ(failureText([&] { Downloader().downloadFile(url, install / "1.7z"); }),
              "Download failed for " + url + ": SSL peer certificate or SSH remote key was not OK");
    EXPECT_FALSE(fs::exists(install / "1.7z"));
    EXPECT_FALSE(fs::exists(partOf(install / "1.7z")));
}

} // namespace
} // namespace zorva::test
