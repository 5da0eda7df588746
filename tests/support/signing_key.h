#pragma once
// A release key made at test time with the standard signing tool, and signatures made with
// it, as an operator makes them.

#include "test_support.h"

#include <string>

namespace zorva::test {

class SigningKey {
public:
    SigningKey();

    fs::path publicKeyFile() const { return folder / "key.pub"; }
    std::string publicKeyText() const { return readFile(publicKeyFile()); }

    // The signature file's text for `document`; `legacy` signs the document itself rather
    // than its digest.
    std::string sign(const std::string& document, const std::string& trustedComment,
                     bool legacy = false) const;
    // Signs the file as the operator's instructions say, the statement naming it
    // ("<trustedComment> file=<file's name>"), and writes the signature beside it as
    // <file>.minisig.
    void signFile(const fs::path& file, const std::string& trustedComment) const;

private:
    fs::path secretKeyFile() const { return folder / "key.sec"; }
    TempDir folder;
};

} // namespace zorva::test
