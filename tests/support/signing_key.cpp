/*
 * Runs minisign to make a key pair in a scratch folder and to sign texts with it, the pair lasting
 * as long as its owner.
 */
#include "signing_key.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

const fs::path signingTool = "/usr/bin/minisign";

} // namespace

SigningKey::SigningKey() {
    // -W leaves the secret key without a password, so neither this run nor a later signing stops
    // to ask for one.
    const ProgramResult made = runProgram(
        signingTool, {"-G", "-W", "-p", publicKeyFile().string(), "-s", secretKeyFile().string()},
        folder.path());
    EXPECT_EQ(made.exitCode, 0) << made.err;
}

std::string SigningKey::sign(const std::string& document, const std::string& trustedComment,
                             bool legacy) const {
    const fs::path file = folder / "document";
    writeFile(file, document);
    std::vector<std::string> arguments{
        "-S", "-s", secretKeyFile().string(), "-m", file.string(), "-t", trustedComment};
    if (legacy)
        arguments.push_back("-l");
    const ProgramResult signing = runProgram(signingTool, arguments, folder.path());
    EXPECT_EQ(signing.exitCode, 0) << signing.err;
    return readFile(folder / "document.minisig");
}

void SigningKey::signFile(const fs::path& file, const std::string& trustedComment) const {
    // sign() works on a copy called "document", so the real name has to travel in the comment:
    // "v1" for a.json becomes "v1 file=a.json".
    writeFile(file.string() + ".minisig",
              sign(readFile(file), trustedComment + " file=" + file.filename().string()));
}

} // namespace zorva::test
