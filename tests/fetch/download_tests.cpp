// Downloads against the loopback server: what lands on disk, what the server sees, and
// every way a transfer can fail without touching the destination.
#include "fetch.h"
#include "loopback_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorva::test {
namespace {

// Appends to the whole file name, so "1.7z" becomes "1.7z.part" in the same directory; replacing
// the extension would give "1.part" instead.
fs::path partOf(const fs::path& destination) { return destination.string() + ".part"; }

// A TCP port on 127.0.0.1 that is bound but never listens, so connecting is refused.
class RefusingPort {
public:
    // The address is zeroed, so bind asks for port 0 and the system picks a free one. getsockname
    // then tells which port that was.
    RefusingPort() : fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order of the three conditions matters: a failed socket call must not reach bind, and
        // the port can be read only after a successful bind. getsockname takes the buffer's size
        // in `length` and overwrites it.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot reserve a port");
        // The socket address holds the port in network byte order; the URL needs it in the host's.
        port = ntohs(address.sin_port);
    }
    // The descriptor stays open for the object's whole life, since closing it would free the port
    // for another process that might answer on it.
    ~RefusingPort() { (void)close(fd); }
    // A copy would close the same descriptor a second time.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

private:
    int fd;
    std::uint16_t port = 0;
};

class DownloadTest : public ::testing::Test {
protected:
    TempDir site;
    TempDir install;
    // Declared after `site`, so the served directory exists before the server starts and is
    // removed only after the server is gone.
    LoopbackServer server{site.path()};
    Downloader downloader;
    const fs::path destination = install / "1.7z";

    // Asserts that a failed download left the earlier destination alone and no part file.
    void expectFailureLeavesDestination(const std::string& url, const std::string& expected,
                                        std::optional<std::uintmax_t> sizeLimit = std::nullopt) {
        // Gives the destination known content first, so that both a replaced and a deleted file
        // would be noticed.
        writeFile(destination, "old content");
        EXPECT_EQ(failureText([&] {
                      downloader.downloadFile(url, destination, {sizeLimit, {}});
                  }),
                  expected);
        // symlink_status looks at the path itself, so a link in the file's place would not pass.
        // The assertion ends the helper before it reads a file that is not there.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(destination)));
        EXPECT_EQ(readFile(destination), "old content");
        EXPECT_FALSE(fs::exists(fs::symlink_status(partOf(destination))));
    }
};

TEST_F(DownloadTest, WritesTheBodyExactlyAndSendsAPlainGetWithTheUserAgent) {
    // The length 9 is given because the text begins with a zero byte: without it the string would
    // end there and be empty. The carriage returns, the line feed and 0x1A would be changed or cut
    // by any text-mode writing.
    const std::string binary("\0\r\n\x1a\xff 7z\r", 9);
    // 3,145,745 bytes, a size that does not fall on a round block boundary.
    const std::string large(3 * 1024 * 1024 + 17, 'L');
    for (const auto& [name, body] :
         {std::pair{"empty.bin", std::string()}, std::pair{"binary.7z", binary},
          std::pair{"large.7z", large}}) {
        SCOPED_TRACE(name);
        writeFile(site / name, body);
        downloader.downloadFile(server.url() + name, install / name);
        EXPECT_EQ(readFile(install / name), body);
        EXPECT_FALSE(fs::exists(partOf(install / name)));
    }
    // One GET for each file, with no request ahead of it to ask for its size. A recorded line is
    // the request line, a tab and the user agent.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"GET /empty.bin HTTP/1.1\tzorvaupdater-cpp/3.0",
                                        "GET /binary.7z HTTP/1.1\tzorvaupdater-cpp/3.0",
                                        "GET /large.7z HTTP/1.1\tzorvaupdater-cpp/3.0"}));
}

TEST_F(DownloadTest, ReplacesALargerDestinationAndAStalePartFileWhole) {
    writeFile(site / "1.7z", "new");
    // Both old files are far longer than the new body of 3 bytes, so overwriting either without
    // truncating it would leave a visible tail. The part file has no resume record beside it and
    // so is not continued.
    writeFile(destination, std::string(10000, 'o'));
    writeFile(partOf(destination), std::string(20000, 'p'));
    downloader.downloadFile(server.url() + "1.7z", destination);
    EXPECT_EQ(readFile(destination), "new");
    EXPECT_FALSE(fs::exists(partOf(destination)));
}

TEST_F(DownloadTest, FollowsRedirectsToTheFinalBody) {
    writeFile(site / "releases" / "final.7z", "final body");
    for (const std::string code : {"301", "302"}) {
        SCOPED_TRACE(code);
        // Without this the second round could pass on the file that the first one left.
        fs::remove(destination);
        downloader.downloadFile(server.url() + "redirect/" + code + "?to=/releases/final.7z",
                                destination);
        EXPECT_EQ(readFile(destination), "final body");
    }
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{
                  "GET /redirect/301?to=/releases/final.7z HTTP/1.1\tzorvaupdater-cpp/3.0",
                  "GET /releases/final.7z HTTP/1.1\tzorvaupdater-cpp/3.0",
                  "GET /redirect/302?to=/releases/final.7z HTTP/1.1\tzorvaupdater-cpp/3.0",
                  "GET /releases/final.7z HTTP/1.1\tzorvaupdater-cpp/3.0"}));
}

// A file that only the road vouches for is never taken from an address another scheme
// leads to: the redirect is not followed, so nothing is asked of that address.
TEST_F(DownloadTest, HttpsRedirectsOnlyFollowsNoRedirectToAnotherScheme) {
    writeFile(site / "final.7z", "final body");
    const std::string host = server.url().substr(std::string("http://").size());
    // `shown` is the target as the failure prints it. It differs in the second row only, where
    // "player:secret@" has to disappear.
    const struct {
        std::string target;
        std::string shown;
    } cases[] = {
        {"http://" + host + "final.7z", "http://" + host + "final.7z"},
        {"http://player:secret@" + host + "final.7z", "http://" + host + "final.7z"},
        {"ftp://" + host + "final.7z", "ftp://" + host + "final.7z"},
    };
    FetchRules rules;
    rules.httpsRedirectsOnly = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string redirecting = server.url() + "redirect/302?to=";
        // The target appears twice in the message, once inside the query of the requested address
        // and once as where it led; the user information must be gone from both.
        EXPECT_EQ(failureText(
                      [&] { downloader.downloadFile(redirecting + c.target, destination, rules); }),
                  "Download failed for " + redirecting + c.shown + ": redirected to " + c.shown +
                      ", not HTTPS");
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_FALSE(fs::exists(partOf(destination)));
    }
    // The targets point back at this very server, so following the http redirect would show here
    // as a request for /final.7z.
    for (const std::string& request : server.requests())
        EXPECT_EQ(request.rfind("GET /redirect/302?to=", 0), 0U) << request;
    // One request for each case also shows that this failure is not tried again.
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(DownloadTest, RedirectLoopEndsAfterTheRedirectLimit) {
    const std::string url = server.url() + "loop/0";
    expectFailureLeavesDestination(url, "Download failed for " + url +
                                            ": Number of redirects hit maximum amount");
    const std::vector<std::string> requests = server.requests();
    // The limit counts redirects, and the first request is not one: /loop/0 up to
    // /loop/maxRedirects makes maxRedirects + 1 requests. More would mean that the loop was
    // retried.
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(Downloader::maxRedirects + 1));
    EXPECT_EQ(requests.back(), "GET /loop/" + std::to_string(Downloader::maxRedirects) +
                                   " HTTP/1.1\tzorvaupdater-cpp/3.0");
}

// A limit that the body does not pass lets it through whole; one it passes ends the
// transfer, whether the server declared the length or sends without end.
TEST_F(DownloadTest, SizeLimitAbandonsALargerBodyAndLetsAnExactOneThrough) {
    // 1024 * 1024 is the 1048576 that the expected message spells out.
    const std::uintmax_t limit = std::uintmax_t{1024} * 1024;
    writeFile(site / "exact.json", std::string(limit, 'x'));
    downloader.downloadFile(server.url() + "exact.json", destination, {limit, {}});
    EXPECT_EQ(fs::file_size(destination), limit);

    // One byte too many is the smallest excess, which together with the exact file above pins the
    // comparison: equal passes, larger fails.
    writeFile(site / "over.json", std::string(limit + 1, 'x'));
    for (const std::string path : {"over.json", "endless"}) {
        SCOPED_TRACE(path);
        const std::string url = server.url() + path;
        expectFailureLeavesDestination(
            url, "Download failed for " + url + ": larger than the limit of 1048576 bytes", limit);
    }
}

TEST_F(DownloadTest, ErrorStatusesFailWithTheUrlAndKeepNothingOfTheBody) {
    // The first two paths ask the server for a given status, while the third is a plain file that
    // the site does not hold.
    for (const std::string path : {"status/404", "status/500", "missing.7z"}) {
        SCOPED_TRACE(path);
        const std::string url = server.url() + path;
        expectFailureLeavesDestination(url, "Download failed for " + url +
                                                ": HTTP response code said error");
    }
}

TEST_F(DownloadTest, RefusedConnectionFails) {
    const RefusingPort refusing;
    const std::string url = refusing.url() + "1.7z";
    expectFailureLeavesDestination(url,
                                   "Download failed for " + url + ": Couldn't connect to server");
}

TEST_F(DownloadTest, UnresolvableHostFails) {
    // A label longer than DNS allows cannot even be put into a query, so the resolver
    // fails at once without sending anything anywhere.
    const std::string url = "http://" + std::string(70, 'h') + ".invalid/1.7z";
    // The label has 70 characters where DNS allows 63.
    expectFailureLeavesDestination(url,
                                   "Download failed for " + url + ": Couldn't resolve host name");
}

TEST_F(DownloadTest, MalformedUrlFails) {
    // The bracket that opens the IPv6 address is never closed, so the URL cannot be parsed and
    // there is no host to ask.
    expectFailureLeavesDestination(
        "http://[::1/1.7z",
        "Download failed for http://[::1/1.7z: URL using bad/illegal format or missing URL");
}

TEST_F(DownloadTest, MissingDestinationDirectoryFailsBeforeAnyRequest) {
    writeFile(site / "1.7z", "body");
    // The file exists on the server, so only the missing local directory can make this fail.
    const fs::path nowhere = install / "missing" / "1.7z";
    EXPECT_EQ(failureText([&] { downloader.downloadFile(server.url() + "1.7z", nowhere); }),
              "Unable to create file: " + partOf(nowhere).string());
    // The directory is not created on the way, and the part file is opened before the server is
    // contacted, which is why no request is recorded below.
    EXPECT_FALSE(fs::exists(install / "missing"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, StalledTransferIsAbandonedAfterTheStallTimeout) {
    downloader.setStallTimeout(std::chrono::seconds(2));
    const std::string url = server.url() + "stall?bytes=1";
    expectFailureLeavesDestination(url, "Download failed for " + url + ": Timeout was reached");
}

TEST_F(DownloadTest, SlowButSteadyTransferRunsLongerThanTheStallTimeout) {
    downloader.setStallTimeout(std::chrono::seconds(1));
    // 6000 bytes in chunks of 500 are 12 chunks, and with 0.25 s between them the transfer takes
    // about 3 s, three times the stall time-out. It must still finish, because bytes keep
    // arriving.
    downloader.downloadFile(server.url() + "slow/6000?chunk=500&delay=0.25", destination);
    EXPECT_EQ(readFile(destination), std::string(6000, 's'));
}

// Each try has one deadline for its final response to begin the body: hops that each answer
// inside the stall time-out do not restart it, however many lead there.
TEST_F(DownloadTest, RedirectHopsCountAgainstOneDeadlineForTheBody) {
    downloader.setStallTimeout(std::chrono::seconds(2));
    downloader.setRetryPause(std::chrono::milliseconds(20));
    // In the first row the delays of 0.2 s add up to well under the 2 s allowed. In the second
    // each hop answers within 1 s, but five of them need about 5 s, so a deadline restarted at
    // each hop would wrongly let it through.
    const struct {
        const char* name;
        std::string path;
        std::string failure; // after "Download failed for <url>: "; empty when it arrives
        std::size_t tries;
    } rows[] = {
        {"a chain that ends inside the time-out arrives", "slowhop/2?delay=0.2", "", 1},
        {"a chain of hops inside the time-out that ends beyond it fails", "slowhop/5?delay=1",
         "Timeout was reached", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string url = server.url() + row.path;
        // The server's record grows over both rows, so the counting below starts at this row's
        // first request.
        const std::size_t before = server.requests().size();
        const std::string failure = failureText([&] { downloader.downloadFile(url, destination); });
        EXPECT_EQ(failure, row.failure.empty() ? "(no failure)"
                                               : "Download failed for " + url + ": " + row.failure);
        std::size_t tries = 0;
        bool arrived = false;
        const std::vector<std::string> requests = server.requests();
        for (std::size_t at = before; at < requests.size(); ++at) {
            // Each try begins again at the head of the chain, so requests for the first hop count
            // the tries. The space after the path makes the match cover the whole address.
            tries += requests[at].rfind("GET /" + row.path + " ", 0) == 0 ? 1 : 0;
            // /slowhop/0 is the end of the chain; it is asked for only when the hops before it
            // fitted into the deadline.
            arrived = arrived || requests[at].rfind("GET /slowhop/0?", 0) == 0;
        }
        EXPECT_EQ(tries, row.tries);
        EXPECT_EQ(arrived, row.failure.empty());
        EXPECT_EQ(fs::exists(destination), row.failure.empty());
        fs::remove(destination);
    }
}

// However odd the bytes of its password, an address shows no user information in a failure.
TEST_F(DownloadTest, AFailureShowsTheUrlWithoutItsUserInformation) {
    const std::string hostAndPath =
        server.url().substr(std::string("http://").size()) + "status/404";
    // The odd password in the third row changes the reason, because the URL itself is no longer
    // accepted. The address shown stays the same in all three rows.
    const struct {
        std::string userInformation;
        std::string reason;
    } rows[] = {
        {"", "HTTP response code said error"},
        {"user:secret@", "HTTP response code said error"},
        {"user:pa ss#word@", "URL using bad/illegal format or missing URL"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.userInformation);
        expectFailureLeavesDestination("http://" + row.userInformation + hostAndPath,
                                       "Download failed for http://" + hostAndPath + ": " +
                                           row.reason);
    }
}

// While it lives, this process may not write files beyond `bytes`; a write past the limit
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        (void)getrlimit(RLIMIT_FSIZE, &saved);
        // The signal is ignored before the limit is lowered: in the other order, a write in
        // between would end the process, which is what SIGXFSZ does by default.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit goes down. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        limited.rlim_cur = bytes;
        (void)setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        (void)setrlimit(RLIMIT_FSIZE, &saved);
        (void)std::signal(SIGXFSZ, previousHandler);
    }
    // Each object restores what it saved, and a copy would do so a second time, perhaps while
    // another limit is still meant to hold.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

TEST_F(DownloadTest, WriteFailureIsReportedWhetherDuringTheTransferOrAtTheFinalFlush) {
    // With no room at all, a small body only fails when the part file is closed; a large
    // one already fails while arriving.
    for (const std::size_t size : {std::size_t{10}, std::size_t{8} * 1024 * 1024}) {
        SCOPED_TRACE(size);
        writeFile(site / "1.7z", std::string(size, 'b'));
        writeFile(destination, "old content");
        const std::string url = server.url() + "1.7z";
        std::string failure;
        {
            // The limit covers the whole process, so it lives in a block of its own around the
            // download. It is lifted before the next round writes its files.
            const FileSizeLimit full(0);
            failure = failureText([&] { downloader.downloadFile(url, destination); });
        }
        EXPECT_EQ(failure, "Download failed for " + url +
                               ": Failed writing received data to disk/application");
        EXPECT_EQ(readFile(destination), "old content");
        EXPECT_FALSE(fs::exists(fs::symlink_status(partOf(destination))));
    }
}

TEST_F(DownloadTest, ALinkAtThePartFilesPlaceIsReplacedNotWrittenThrough) {
    TempDir outside;
    writeFile(outside / "victim", "untouched");
    // The link leads to a file outside the installation. Opening the part file through it would
    // overwrite the victim.
    fs::create_symlink(outside / "victim", partOf(destination));
    writeFile(site / "1.7z", "body");
    downloader.downloadFile(server.url() + "1.7z", destination);
    EXPECT_EQ(readFile(outside / "victim"), "untouched");
    EXPECT_EQ(readFile(destination), "body");
    // Had the link been kept and renamed, the destination would now be a link itself;
    // symlink_status tells the two apart where a plain status would follow it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination)));
}

TEST_F(DownloadTest, FailedRenameKeepsTheCompletePartFile) {
    writeFile(site / "1.7z", "complete");
    // A directory with something in it stands at the destination, so the file cannot be renamed
    // over it although the transfer went well.
    writeFile(destination / "occupied", "x");
    EXPECT_EQ(failureText([&] { downloader.downloadFile(server.url() + "1.7z", destination); }),
              "rename: Is a directory: \"" + partOf(destination).string() + "\", \"" +
                  destination.string() + "\"");
    // Unlike the failures above, this one keeps the part file, since its bytes are complete.
    EXPECT_EQ(readFile(partOf(destination)), "complete");
}

// The kind a failure carries decides what the player is told to do: it comes from how the
// download ended, never from the words of its message.
TEST_F(DownloadTest, EachFailureTellsWhatItIsAbout) {
    writeFile(site / "1.7z", "other bytes");
    writeFile(site / "big.json", std::string(2048, 'x'));
    const RefusingPort refusing;
    FetchRules stated;
    // The served file has 11 bytes where 5 are stated, so the size alone gives it away.
    stated.expected = ExpectedContent{"Modpak 1.7z", 5, std::nullopt};
    const struct {
        std::string what;
        std::function<void()> download;
        FailureKind kind;
        // Zero where the failure is not a refusal by the server; only the 404 row carries a
        // status.
        long httpStatus;
    } cases[] = {
        {"a missing file",
         [&] { downloader.downloadFile(server.url() + "status/404", destination); },
         FailureKind::serverRefused, 404},
        {"a refused connection",
         [&] { downloader.downloadFile(refusing.url() + "1.7z", destination); },
         FailureKind::network, 0},
        {"a manifest over its limit",
         [&] {
             downloader.downloadFile(server.url() + "big.json", destination, {1024, {}});
         },
         FailureKind::damagedRelease, 0},
        {"other bytes than stated",
         [&] { downloader.downloadFile(server.url() + "1.7z", destination, stated); },
         FailureKind::damagedRelease, 0},
        {"a full disk",
         [&] {
             // The limit ends as the exception leaves this lambda, so it no longer holds when the
             // results are compared.
             const FileSizeLimit full(0);
             downloader.downloadFile(server.url() + "1.7z", destination);
         },
         FailureKind::diskFull, 0},
    };
    for (const auto& row : cases) {
        const Failure failure = caughtFailure(row.download);
        EXPECT_EQ(failure.kind(), row.kind) << row.what << ": " << failure.what();
        EXPECT_EQ(failure.details().httpStatus, row.httpStatus) << row.what;
    }
}

class SecureDownloadTest : public ::testing::Test {
protected:
    TempDir site;
    TempDir keys;
    TempDir install;
};

TEST_F(SecureDownloadTest, SelfSignedCertificateIsRefused) {
    const Tls tls{keys / "certificate.pem", keys / "key.pem"};
    const ProgramResult made =
        runProgram(ZORVA_OPENSSL, {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                   "-keyout", tls.key.string(), "-out", tls.certificate.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    writeFile(site / "1.7z", "secret");
    const LoopbackServer server(site.path(), tls);
    const Downloader downloader;
    const fs::path destination = install / "1.7z";
    const std::string url = server.url() + "1.7z";
    // Makes sure that TLS is really in use; over plain HTTP the rest would say nothing about
    // certificates.
    ASSERT_EQ(url.rfind("https://", 0), 0U);
    EXPECT_EQ(failureText([&] { downloader.downloadFile(url, destination); }),
              "Download failed for " + url + ": SSL peer certificate or SSH remote key was not OK");
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(fs::exists(partOf(destination)));
    // The handshake fails before any HTTP is sent, so not even the path reaches the server.
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace zorva::test
