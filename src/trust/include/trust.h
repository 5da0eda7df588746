#pragma once
// What lets a client trust a release: SHA-256 digests of published files, and detached
// signatures of published documents in the minisign format (a public key file, and a
// signature file whose Ed25519 signature covers the document itself, in the legacy form,
// or its BLAKE2b-512 digest, in the prehashed form, plus a trusted comment signed with it),
// and the rules a release's signed statements must keep. A document is vouched for only by a
// signature of the trusted key that covers it and names it; every refusal of a signature or
// its statement is damagedRelease, every other failure other.

#include "common.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

// SHA-256 of bytes given piece by piece, as they stream past. Throws "Unable to start a
// SHA-256 digest" when the system's digest cannot be had, and "Unable to compute a SHA-256
// digest" when it fails on the way.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* bytes, std::size_t size);
    // The digest of everything added, as 64 lower-case hexadecimal digits. Ends the digest.
    std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> state;
};

// The SHA-256 of the bytes, as finishHex gives it.
std::string sha256Hex(const void* bytes, std::size_t size);

// The SHA-256 of each `blockSize` bytes of the file in turn, as finishHex gives them; the last
// block holds what is left, and an empty file has none. Throws "Unable to open file: <path>"
// or "Unable to read file: <path>".
std::vector<std::string> blockDigestsOf(const fs::path& file, std::size_t blockSize);

// What a file is: its size and its SHA-256, 64 lower-case hexadecimal digits.
struct FileContent {
    std::uint64_t size = 0;
    std::string sha256;
};

// The size and SHA-256 of the file's bytes, read once by readFileInPieces (files.h), each piece
// handed to `alsoTake` too when one is given. Anything but a regular file (a pipe, a device, a
// directory) is refused without being waited on. Throws "Unable to open file: <path>".
FileContent
measureFile(const fs::path& file,
            const std::function<void(const char* bytes, std::size_t count)>& alsoTake = nullptr);

// The same for the file that stands at the path itself, never one a link there leads to
// (openFileItselfForReading); nothing when it cannot be opened or read.
std::optional<FileContent> measureFileItself(const fs::path& file);

// An Ed25519 public key and the id its signatures name it by.
struct PublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};
};

// Reads a public key file: "untrusted comment:" lines, then one line of base64. Throws
// Failure("Invalid public key: <what is wrong>").
PublicKey parsePublicKey(const std::string& text);

// The key id as the signing tool prints it: 16 upper-case hexadecimal digits.
std::string keyIdText(const std::array<unsigned char, 8>& keyId);

// Checks `document` against the text of its signature file and returns the trusted
// comment, which only a holder of the secret key can have written. The file must be the
// four lines the signing tool writes, each ended by a line feed or a carriage return and a
// line feed (the last one perhaps by neither), nothing after them. Throws Failure naming
// `documentName`: "Invalid signature of <name>: <what is wrong>" for a malformed file,
// "Signature of <name> is by key <id>, not by the trusted key <id>", "Signature of <name>
// does not match it", "Trusted comment of <name> does not match its signature".
std::string verifySignature(const PublicKey& trustedKey, const std::string& documentName,
                            const std::string& document, const std::string& signatureText);

// What a release's signatures state in their trusted comment: "serial=<n>" and,
// optionally, "expires=<RFC 3339 time>" and "file=<name>", among other space-separated
// words that are ignored. Whoever reads a statement judges `file`: the statement vouches
// for that document only, so that a signature served beside another one vouches for nothing.
struct Statement {
    std::uint64_t serial = 0;
    std::optional<std::int64_t> expires; // seconds since 1970-01-01T00:00:00Z
    std::string file;                    // the document signed; empty when none is named
};

// Throws "Signature of <name> carries no serial", "... carries an invalid serial" or "...
// carries an invalid expiry time".
Statement parseStatement(const std::string& documentName, const std::string& trustedComment);

// A document of a release with the statement of its verified signature.
struct SignedDocument {
    std::string name;
    Statement statement;
};

// The document as its signature vouches for it, the first step wherever a signed release is
// judged: the signature file checked against the trusted key (verifySignature), then the
// statement of its trusted comment read (parseStatement). Throws their failures.
SignedDocument signedDocument(const PublicKey& trustedKey, const std::string& name,
                              const std::string& document, const std::string& signatureText);

// One way a signed release falls short of what a client with the key accepts, told both as
// the updater refuses the release and as the release tool reports it to the operator.
struct Breach {
    std::string subject; // the document or modpak it is about
    std::string refusal; // the updater's message: "Release refused: ..."
    std::string finding; // the release tool's text about `subject`
};

// The breaches of one document's own statement, in the order a client judges them, known as
// soon as that document is verified: its statement names no file, or another document
// ("the statement of <name> names no file", "... is for <other name>"); its serial is lower
// than `highestSeen`, the highest one accepted before, when there is a record of it
// ("<name> has serial <n>, lower than <m> seen before"); it expired at or before `now`,
// seconds since the epoch ("the statement of <name> expired at <time>").
std::vector<Breach> statementBreaches(const SignedDocument& document, std::int64_t now,
                                      std::optional<std::uint64_t> highestSeen);

// The breaches of the release as a whole, once its documents are read: each document whose
// serial differs from the first one's ("<first> has serial <n>, <name> <m>"), in order, then
// each modpak of `modPaksWithoutContent`, those stating no size or no SHA-256, whose bytes the
// signatures would not cover ("modpak <name> states no size and sha256").
std::vector<Breach> releaseBreaches(const std::vector<SignedDocument>& documents,
                                    const std::vector<std::string>& modPaksWithoutContent);

// The document whose statement runs out first, and so the release with it: the first of those
// that expire at that moment; none when no statement states an expiry.
const SignedDocument* earliestExpiring(const std::vector<SignedDocument>& documents);

} // namespace zorva
