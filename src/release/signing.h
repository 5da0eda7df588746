#pragma once
// The operator's secret key in the standard signing tool's file format, and the signature
// files made with it: what a client with the matching public key verifies.

#include "common.h"
#include "trust.h"

#include <array>
#include <string>
#include <vector>

namespace zorva {

// Bytes wiped from memory when their owner goes, for passwords and secret keys.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes(size) {}
    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : bytes(std::move(other.bytes)) {}
    SecretBytes& operator=(SecretBytes&&) = delete;

    // The text's bytes, the text wiped and left empty.
    static SecretBytes taken(std::string& text);

    unsigned char* data() { return bytes.data(); }
    const unsigned char* data() const { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }

private:
    std::vector<unsigned char> bytes;
};

// Wipes the text in place and leaves it empty.
void wipe(std::string& text);

// Text that holds a secret, wiped when its owner goes.
class SecretText {
public:
    explicit SecretText(std::string secret) : text(std::move(secret)) {}
    ~SecretText() { wipe(text); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    const std::string& get() const { return text; }

private:
    std::string text;
};

class SecretKey {
public:
    // The key file's text, decrypted with `password` when the file is protected by one.
    // Throws "Invalid secret key: <what is wrong>", or "Wrong password for the secret key".
    SecretKey(const std::string& fileText, const SecretBytes& password);

    // Whether the file's key is protected by a password (a key file read before its password).
    static bool needsPassword(const std::string& fileText);

    PublicKey publicKey() const;
    // The text of a signature file for `document`: its BLAKE2b-512 digest signed, the trusted
    // comment, and the signature over both.
    std::string sign(const std::string& document, const std::string& trustedComment) const;

private:
    std::array<unsigned char, 8> keyId{};
    SecretBytes secret; // the Ed25519 secret key, its public half last
};

} // namespace zorva
