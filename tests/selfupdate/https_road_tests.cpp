// Whole headless runs of a version-3 updater whose release, signed by no key, is served over
// HTTPS on 127.0.0.1 and offers version 4: only HTTPS keeps the new program as the server
// sent it, so every hop of its document's and its own download must be HTTPS, redirects
// included. The updater trusts the system's certificates, as on a player's machine: each run
// sees, in a private view of the file system, the test's own authority in the place of the
// system's bundle.
#include "offered_updater.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <unistd.h>

namespace zorva::test {
namespace {

class HttpsRoad : public testing::Test, protected OfferedUpdater {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can show the updater the test's own authority";
        const ProgramResult made = runProgram(
            ZORVA_OPENSSL,
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", tls.key.string(), "-out", tls.certificate.string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        secure.emplace(releaseDir, tls);
        configure(secure->url());
    }

    // The run in a mount namespace of its own, where the certificate stands at the place of
    // libcurl's bundle of authorities; the new updater it starts sees the same.
    ProgramResult update() const {
        const char* const bundle = curl_version_info(CURLVERSION_NOW)->cainfo;
        std::vector<std::string> wrapped{"--mount",
                                         "--",
                                         "/bin/sh",
                                         "-c",
                                         R"(mount --bind "$1" "$2" && shift 2 && exec "$@")",
                                         "sh",
                                         tls.certificate.string(),
                                         bundle == nullptr ? "" : bundle,
                                         installed.string()};
        const Lines more = headlessArguments();
        wrapped.insert(wrapped.end(), more.begin(), more.end());
        return runProgram("/usr/bin/unshare", wrapped, scratch.path());
    }

    // The next request for `name` is sent on to `location`, as a moved file is.
    void redirect(const std::string& name, const std::string& location) const {
        publish(name + ".faults", "redirect " + location + "\n");
    }

    void expectOldProgramKept() const {
        EXPECT_TRUE(readFile(installed) == oldBytes) << "the installed program changed";
        EXPECT_FALSE(exists("zorvaupdater.next/" + newName));
        EXPECT_FALSE(exists("maps"));
    }

    TempDir keys;
    const Tls tls{keys / "certificate.pem", keys / "key.pem"};
    std::optional<LoopbackServer> secure;
};

TEST_F(HttpsRoad, EveryHopOfTheNewUpdaterAndItsDocumentIsHttps) {
    const std::string notHttps = ", not HTTPS";
    const struct {
        std::string what;
        std::function<void()> prepare;
        bool replaced;
        std::string lastLine; // when not replaced
        std::string logged;   // a line the run log must hold, when not empty
    } cases[] = {
        {"the program redirected to plain HTTP", [&] { redirect(newName, server.url() + newName); },
         false,
         "Download failed for " + secure->url() + newName + ": redirected to " + server.url() +
             newName + notHttps,
         ""},
        {"the document redirected to plain HTTP",
         [&] { redirect("zorvaupdater.json", server.url() + "zorvaupdater.json"); }, false,
         outdated,
         "No new updater on offer: Download failed for " + secure->url() +
             "zorvaupdater.json: redirected to " + server.url() + "zorvaupdater.json" + notHttps},
        {"the program redirected over HTTPS",
         [&] {
             publish("moved/" + newName, newBytes);
             redirect(newName, secure->url() + "moved/" + newName);
         },
         true, "", ""},
        {"the document redirected over HTTPS",
         [&] {
             publish("moved/zorvaupdater.json", readFile(releaseDir / "zorvaupdater.json"));
             redirect("zorvaupdater.json", secure->url() + "moved/zorvaupdater.json");
         },
         true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const ProgramResult run = update();
        if (c.replaced) {
            expectNewProgramFinished(run);
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            ASSERT_FALSE(linesOf(run.out).empty()) << run.err;
            EXPECT_EQ(linesOf(run.out).back(), c.lastLine);
            expectOldProgramKept();
        }
        const std::string log = readFile(installRoot / "zorvaupdater.log");
        if (!c.logged.empty()) {
            EXPECT_NE(log.find(" " + c.logged + "\n"), std::string::npos) << log;
        }
        EXPECT_EQ(server.requests(), Lines{}) << "a request went over plain HTTP";
        startOver();
    }
}

} // namespace
} // namespace zorva::test
