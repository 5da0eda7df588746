/*
 * Fills the folder that the loopback server serves with plain files, 7-Zip archives and a list
 * describing one archive. The list is written last, from the finished archive, so its size and
 * hash fit the bytes served.
 */
#include "served_release.h"

#include <gtest/gtest.h>

namespace zorva::test {

void ServedRelease::publish(const std::string& name, const std::string& bytes) const {
    writeFile(releaseDir / name, bytes);
}

void ServedRelease::publishArchive(
    const std::string& archiveName,
    const std::vector<std::pair<std::string, std::string>>& files) const {
    const TempDir staging;
    // The tool is handed the archive's path, which must name an existing folder to be
    // translated for a host tool under Wine.
    fs::create_directories(releaseDir);
    std::vector<std::string> arguments{"a", "-t7z", "-bso0", "-bsp0",
                                       (releaseDir / archiveName).string()};
    // The names stay relative and the tool runs in the staging folder, so the archive holds them
    // without that folder's path.
    for (const auto& [name, bytes] : files) {
        writeFile(staging / name, bytes);
        arguments.push_back(name);
    }
    const ProgramResult packed = runProgram("/usr/bin/7zz", arguments, staging.path());
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
}

void ServedRelease::publishStatedModPak(
    const std::string& archiveName,
    const std::vector<std::pair<std::string, std::string>>& files) const {
    publishArchive(archiveName, files);
    const fs::path archive = releaseDir / archiveName;
    // The name goes into the JSON unescaped, so it must contain no quote or backslash.
    publish("zorvamodremote1.json", R"([{"modPakNum":1,"name":")" + archiveName + R"(","size":)" +
                                        std::to_string(fs::file_size(archive)) + R"(,"sha256":")" +
                                        sha256Of(archive) + R"("}])");
}

} // namespace zorva::test
