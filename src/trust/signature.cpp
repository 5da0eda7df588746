/*
 * Checks minisign signatures with libsodium and reads what they state. A public key file becomes a
 * PublicKey; a signature file is split into lines, decoded, and checked in two steps, first the
 * signature over the document, then the global signature over that signature and the trusted
 * comment. Only a comment that passed both is returned. Parsing a statement checks no signature
 * itself, so its input must come from a successful verification. Refusals of a signature or
 * statement are marked damagedRelease, while key and library failures carry no such mark.
 */
#include "trust.h"

#include "common.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <vector>

namespace zorva {
namespace {

constexpr const char* untrustedPrefix = "untrusted comment: ";
constexpr const char* trustedPrefix = "trusted comment: ";
constexpr std::size_t signatureSize = crypto_sign_BYTES;
// Both decoded lines start with two algorithm bytes and an eight-byte key id. A 64-byte signature
// then makes 74 bytes, with the signature at offset 10, and a 32-byte public key makes 42.
constexpr std::size_t signatureLineSize = 2 + 8 + signatureSize;
constexpr std::size_t publicKeyLineSize = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t prehashSize = crypto_generichash_BYTES_MAX;

void initialiseSodium() {
    static std::once_flag once;
    // A throw leaves the flag unset, so the next caller tries again. sodium_init returns 1 when
    // the library is already initialised, hence only negative results count as failure.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw Failure("Unable to initialise the signature library");
    });
}

// Splits at line feeds and drops one carriage return before each. Blank lines are kept, but a
// final line feed adds none: "a\r\nb\n" gives "a" and "b", and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// A text shorter than the prefix compares unequal, so it needs no length check of its own.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The signature library takes any byte above 0x7F for "/", so a line it would decode is
// not yet a line of base64.
bool isBase64Alphabet(const std::string& text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789+/=") == std::string::npos;
}

// Exactly `size` bytes of standard base64, or nothing.
std::optional<std::vector<unsigned char>> decodeBase64(const std::string& text, std::size_t size) {
    if (!isBase64Alphabet(text))
        return std::nullopt;
    std::vector<unsigned char> bytes(size + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // Because `end` is requested, the decoder reports where it stopped instead of failing on
    // leftover characters; comparing it with the end of the text is what refuses them.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

// The signed lines of a signature file, decoded.
struct SignatureFile {
    std::vector<unsigned char> signatureLine;
    std::string trustedComment;
    std::vector<unsigned char> globalSignature;
};

SignatureFile readSignatureFile(const std::string& name, const std::string& text) {
    const auto invalid = [&name](const std::string& what) {
        return Failure("Invalid signature of " + name + ": " + what, FailureKind::damagedRelease);
    };
    const std::vector<std::string> lines = linesOf(text);
    if (lines.size() < 4 || !startsWith(lines[0], untrustedPrefix) ||
        !startsWith(lines[2], trustedPrefix))
        throw invalid("not a signature file");
    // The signing tool ends the file with the fourth line's line feed; anything more, even a
    // carriage return without its line feed, is not what it wrote.
    if (lines.size() > 4 || text.back() == '\r')
        throw invalid("text after its fourth line");
    auto signatureLine = decodeBase64(lines[1], signatureLineSize);
    auto globalSignature = decodeBase64(lines[3], signatureSize);
    if (!signatureLine || !globalSignature)
        throw invalid("damaged signature");
    return {std::move(*signatureLine), lines[2].substr(std::string(trustedPrefix).size()),
            std::move(*globalSignature)};
}

bool verifies(const unsigned char* signature, const std::vector<unsigned char>& message,
              const PublicKey& key) {
    return crypto_sign_verify_detached(signature, message.data(), message.size(), key.key.data()) ==
           0;
}

// What the document's signature covers: the document itself, or its BLAKE2b-512 digest.
std::optional<std::vector<unsigned char>> signedMessage(unsigned char algorithm,
                                                        const std::string& document) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(document.data());
    // The second algorithm byte picks the form: 'd' signs the document's own bytes, 'D' its
    // 64-byte digest. Any other value yields nothing, which the caller reports as an unknown
    // algorithm.
    if (algorithm == 'd')
        return std::vector<unsigned char>(bytes, bytes + document.size());
    if (algorithm != 'D')
        return std::nullopt;
    std::vector<unsigned char> digest(prehashSize);
    crypto_generichash(digest.data(), digest.size(), bytes, document.size(), nullptr, 0);
    return digest;
}

} // namespace

PublicKey parsePublicKey(const std::string& text) {
    initialiseSodium();
    std::optional<std::vector<unsigned char>> bytes;
    // The first line that is neither blank nor an untrusted comment is taken as the key; later
    // lines are not looked at.
    for (const std::string& line : linesOf(text)) {
        if (line.empty() || startsWith(line, untrustedPrefix))
            continue;
        bytes = decodeBase64(line, publicKeyLineSize);
        break;
    }
    if (!bytes)
        throw Failure("Invalid public key: no key in the file");
    // The decoder returned exactly 42 bytes, so these indexes and the copies below stay in range.
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        throw Failure("Invalid public key: not an Ed25519 key");
    PublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.keyId.begin());
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

std::string keyIdText(const std::array<unsigned char, 8>& keyId) {
    std::string text;
    char digits[3];
    // The id is stored lowest byte first and printed highest first: bytes 01 02 03 04 05 06 07 08
    // read 0807060504030201.
    for (auto byte = keyId.rbegin(); byte != keyId.rend(); ++byte) {
        std::snprintf(digits, sizeof digits, "%02X", *byte);
        text += digits;
    }
    return text;
}

std::string verifySignature(const PublicKey& trustedKey, const std::string& documentName,
                            const std::string& document, const std::string& signatureText) {
    initialiseSodium();
    const SignatureFile file = readSignatureFile(documentName, signatureText);
    const auto message = file.signatureLine[0] == 'E'
                             ? signedMessage(file.signatureLine[1], document)
                             : std::nullopt;
    if (!message)
        throw Failure("Invalid signature of " + documentName + ": unknown algorithm",
                      FailureKind::damagedRelease);
    std::array<unsigned char, 8> keyId{};
    std::copy(file.signatureLine.begin() + 2, file.signatureLine.begin() + 10, keyId.begin());
    // The id in the file is not covered by either signature. Comparing it gives a clearer message
    // for a different key; acceptance rests on the two verifications below.
    if (keyId != trustedKey.keyId)
        throw Failure("Signature of " + documentName + " is by key " + keyIdText(keyId) +
                          ", not by the trusted key " + keyIdText(trustedKey.keyId),
                      FailureKind::damagedRelease);
    const unsigned char* signature = file.signatureLine.data() + 10;
    if (!verifies(signature, *message, trustedKey))
        throw Failure("Signature of " + documentName + " does not match it",
                      FailureKind::damagedRelease);
    // The global signature covers the 64 signature bytes followed by the comment without its
    // prefix. That ties the comment to this document's signature, so a comment taken from another
    // signature file fails here.
    std::vector<unsigned char> global(signature, signature + signatureSize);
    global.insert(global.end(), file.trustedComment.begin(), file.trustedComment.end());
    if (!verifies(file.globalSignature.data(), global, trustedKey))
        throw Failure("Trusted comment of " + documentName + " does not match its signature",
                      FailureKind::damagedRelease);
    return file.trustedComment;
}

// Words are split at single spaces and unknown ones skipped. When a word is repeated the last
// value stands, so "serial=3 serial=5" gives 5, though an invalid serial or expiry throws wherever
// it appears.
Statement parseStatement(const std::string& documentName, const std::string& trustedComment) {
    std::optional<std::uint64_t> serial;
    Statement statement;
    std::size_t start = 0;
    // With `<=`, an empty comment or a trailing space yields one empty word, which matches
    // nothing; the next start then lies past the end and stops the loop.
    while (start <= trustedComment.size()) {
        std::size_t end = trustedComment.find(' ', start);
        if (end == std::string::npos)
            end = trustedComment.size();
        const std::string word = trustedComment.substr(start, end - start);
        if (startsWith(word, "serial=")) {
            const std::string digits = word.substr(7);
            // Eighteen digits reach at most 999999999999999999, which fits 64 bits, so std::stoull
            // cannot overflow. Signs and blanks are refused too.
            if (!digits.empty() && digits.size() <= 18 &&
                digits.find_first_not_of("0123456789") == std::string::npos)
                serial = std::stoull(digits);
            else
                throw Failure("Signature of " + documentName + " carries an invalid serial",
                              FailureKind::damagedRelease);
        } else if (startsWith(word, "file=")) {
            statement.file = word.substr(5);
        } else if (startsWith(word, "expires=")) {
            statement.expires = parseRfc3339(word.substr(8));
            if (!statement.expires)
                throw Failure("Signature of " + documentName + " carries an invalid expiry time",
                              FailureKind::damagedRelease);
        }
        start = end + 1;
    }
    // Kept as an optional until here because 0 is a valid serial and must differ from a missing
    // one.
    if (!serial)
        throw Failure("Signature of " + documentName + " carries no serial",
                      FailureKind::damagedRelease);
    statement.serial = *serial;
    return statement;
}

} // namespace zorva
