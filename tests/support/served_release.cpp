/*
 * Builds a release in the folder that the loopback server serves and runs the updater headless
 * against it. The publish methods write into releaseDir, configureClient puts the server's address
 * into the installation, update runs the program, and requested searches the server's log for what
 * was fetched. A test therefore publishes and configures before it updates.
 */
#include "served_release.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorva::test {

// The text of more is pasted in as it stands, so it must bring its own leading comma, as in
// ,"key":1.
std::string clientConfig(const std::string& url, const std::string& more) {
    return R"({"zorvaVersion":3,"url":")" + url + R"(","os":"linux")" + more + "}";
}

std::vector<std::string> headlessArguments(const fs::path& root,
                                           const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"--headless", "--root", root.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

void ServedRelease::publish(const std::string& name, const std::string& bytes) const {
    writeFile(releaseDir / name, bytes);
}

void ServedRelease::publishManifests(const std::string& modPaks,
                                     const std::string& fileList) const {
    publish("zorvaconfigremote.json", R"({"os":"linux","url":"","zorvaVersion":3})");
    publish("zorvafile.json", fileList);
    publish("zorvamodremote1.json", modPaks);
}

void ServedRelease::publishArchive(
    const std::string& archiveName,
    const std::vector<std::pair<std::string, std::string>>& files) const {
    const TempDir staging;
    // The tool is handed the archive's path, which must name an existing folder to be
    // translated for a host tool under Wine.
    fs::create_directories(releaseDir);
    // The two -bs switches silence messages and progress but not errors, which the assertion below
    // prints. The command a adds to an existing archive, so reusing a name keeps the files packed
    // earlier.
    std::vector<std::string> arguments{"a", "-t7z", "-bso0", "-bsp0",
                                       (releaseDir / archiveName).string()};
    for (const auto& [name, bytes] : files) {
        writeFile(staging / name, bytes);
        arguments.push_back(name);
    }
    // Run inside the staging folder, so that the archive stores the names relative to it.
    const ProgramResult packed = runProgram("/usr/bin/7zz", arguments, staging.path());
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
}

// Size and hash are read from the finished archive, so packing comes first. A later
// publishManifests would replace this modpak list with its own.
void ServedRelease::publishStatedModPak(
    const std::string& archiveName,
    const std::vector<std::pair<std::string, std::string>>& files) const {
    publishArchive(archiveName, files);
    const fs::path archive = releaseDir / archiveName;
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":")" + archiveName + R"(","size":)" +
                                        std::to_string(fs::file_size(archive)) + R"(,"sha256":")" +
                                        sha256Of(archive) + R"("}])");
}

std::string ServedRelease::configureClient(const std::string& more) const {
    std::string config = clientConfig(server.url(), more);
    writeFile(installRoot / "zorvaconfig.json", config);
    return config;
}

std::vector<std::string>
ServedRelease::headlessArguments(const std::vector<std::string>& options) const {
    // The qualifier is needed because the member hides the free function of the same name.
    return test::headlessArguments(installRoot, options);
}

ProgramResult ServedRelease::update(const std::vector<std::string>& options) const {
    return runProgram(updaterProgram(), headlessArguments(options), scratch.path());
}

bool ServedRelease::requested(const std::string& requestLineStart) const {
    const std::vector<std::string> requests = server.requests();
    return std::any_of(requests.begin(), requests.end(), [&](const std::string& request) {
        // Matches only at the start of the line, so "GET /a" also finds "GET /a.7z".
        return request.rfind(requestLineStart, 0) == 0;
    });
}

} // namespace zorva::test
