#pragma once
// Release keys made at test time by the standard signing tool, as an operator makes them.

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zorva::test {

inline const fs::path signingTool = "/usr/bin/minisign";

// A key made by the standard signing tool: without a password (-W), or with one typed in.
struct MadeKey {
    explicit MadeKey(const std::string& password = "") {
        const std::string make = "'" + signingTool.string() + "' -G -p '" + publicKey.string() +
                                 "' -s '" + secretKey.string() + "'";
        const ProgramResult made =
            password.empty() ? runProgram(signingTool, {"-G", "-W", "-p", publicKey.string(), "-s",
                                                        secretKey.string()})
                             : runProgram("/bin/sh", {"-c", "printf '%s\\n%s\\n' '" + password +
                                                                "' '" + password + "' | " + make});
        EXPECT_EQ(made.exitCode, 0) << made.err;
    }
    TempDir folder;
    fs::path publicKey = folder / "release.pub";
    fs::path secretKey = folder / "release.key";
};

// Sets an environment variable for the programs the test runs, and removes it after.
struct ScopedVariable {
    ScopedVariable(const char* variableName, const std::string& value) : name(variableName) {
        (void)setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { (void)unsetenv(name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    const char* name;
};

} // namespace zorva::test
