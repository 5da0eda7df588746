// Secret key files and signature files in the standard signing tool's format, with libsodium:
// Ed25519 over the BLAKE2b-512 digest of the document, and over the signature and the
// trusted comment together.
#include "signing.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace zorva {
namespace {

// The decoded key line: algorithm (2), key derivation (2), checksum algorithm (2), salt (32),
// operations limit (8), memory limit (8), then key id (8), secret key (64) and checksum (32),
// these last three encrypted when the key derivation is scrypt.
constexpr std::size_t saltAt = 6;
// Each offset builds on the one before. With a 32-byte salt and a 64-byte secret key they come to
// 38, 46, 54, 62 and 126, so a whole line is 158 bytes and its encrypted tail 104.
constexpr std::size_t opsLimitAt = saltAt + crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
constexpr std::size_t memLimitAt = opsLimitAt + 8;
constexpr std::size_t keyIdAt = memLimitAt + 8;
constexpr std::size_t secretAt = keyIdAt + 8;
constexpr std::size_t checksumAt = secretAt + crypto_sign_SECRETKEYBYTES;
constexpr std::size_t checksumSize = 32;
constexpr std::size_t keyLineSize = checksumAt + checksumSize;
constexpr std::size_t encryptedSize = keyLineSize - keyIdAt;

void initialiseSodium() {
    // sodium_init returns 1 when the library is already set up, so repeated calls pass and only a
    // negative result is a failure.
    if (sodium_init() < 0)
        throw Failure("Unable to initialise the signature library");
}

Failure invalidKey(const std::string& what) { return Failure("Invalid secret key: " + what); }

// Takes the first line that is neither empty nor the untrusted comment; what follows it is not
// read. A trailing carriage return is dropped first, or the key line of a CRLF file would fail to
// decode.
std::string keyLineOf(const std::string& fileText) {
    std::istringstream lines(fileText);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.rfind("untrusted comment:", 0) != 0)
            return line;
    }
    throw invalidKey("no key in the file");
}

// Both needsPassword and the constructor start here, so this is where the library is initialised
// and where a malformed file is refused before a password is used.
SecretBytes decodedKeyLine(const std::string& fileText) {
    initialiseSodium();
    const SecretText keyLine(keyLineOf(fileText));
    const std::string& line = keyLine.get();
    SecretBytes bytes(keyLineSize + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, decoding stops at the first character outside the alphabet and
    // still reports success, so the test on `end` is what refuses trailing text. The test on
    // `length` lets exactly 158 bytes through, although the buffer has room for 159.
    if (sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != line.data() + line.size() || length != keyLineSize)
        throw invalidKey("not a key line of the expected length");
    if (bytes.data()[0] != 'E' || bytes.data()[1] != 'd' || bytes.data()[4] != 'B' ||
        bytes.data()[5] != '2')
        throw invalidKey("not an Ed25519 key with a BLAKE2b checksum");
    return bytes;
}

// Reads only bytes 2 and 3, which lie ahead of the encrypted part, so the answer is the same
// before and after decrypt. An unknown pair throws instead of passing for a key without a
// password.
bool isEncrypted(const SecretBytes& line) {
    if (line.data()[2] == 'S' && line.data()[3] == 'c')
        return true;
    if (line.data()[2] == 0 && line.data()[3] == 0)
        return false;
    throw invalidKey("unknown key derivation");
}

std::uint64_t littleEndianAt(const SecretBytes& line, std::size_t at) {
    std::uint64_t value = 0;
    // Goes from the highest byte down to the first: the bytes 01 02 followed by six zeros give
    // 0x0201, which is 513.
    for (std::size_t i = 8; i-- > 0;)
        value = (value << 8) | line.data()[at + i];
    return value;
}

// Derives 104 bytes from the password, with the salt and limits stored in the line, and XORs them
// in place over the key id, secret key and checksum. A wrong password does not fail here: it
// leaves different bytes, which checksumMatches then finds out.
void decrypt(SecretBytes& line, const SecretBytes& password) {
    SecretBytes stream(encryptedSize);
    if (crypto_pwhash_scryptsalsa208sha256(
            stream.data(), stream.size(), reinterpret_cast<const char*>(password.data()),
            password.size(), line.data() + saltAt, littleEndianAt(line, opsLimitAt),
            static_cast<std::size_t>(littleEndianAt(line, memLimitAt))) != 0)
        throw Failure("Unable to derive the key from the password: out of memory");
    for (std::size_t i = 0; i < encryptedSize; ++i)
        line.data()[keyIdAt + i] ^= stream.data()[i];
}

// What the file's checksum covers: the algorithm, the key id and the secret key. A key kept
// without a password is written with no checksum (all zeros), since nothing is decrypted.
bool checksumMatches(const SecretBytes& line) {
    if (!isEncrypted(line) && sodium_is_zero(line.data() + checksumAt, checksumSize) == 1)
        return true;
    crypto_generichash_state state;
    unsigned char checksum[checksumSize];
    crypto_generichash_init(&state, nullptr, 0, checksumSize);
    crypto_generichash_update(&state, line.data(), 2);
    crypto_generichash_update(&state, line.data() + keyIdAt, 8 + crypto_sign_SECRETKEYBYTES);
    crypto_generichash_final(&state, checksum, checksumSize);
    const bool matches = sodium_memcmp(checksum, line.data() + checksumAt, checksumSize) == 0;
    // The hash state has taken in the secret key, so it is wiped before the function returns.
    sodium_memzero(&state, sizeof state);
    return matches;
}

std::string base64Of(const unsigned char* bytes, std::size_t size) {
    // The encoded length counts the terminating NUL: the 74 bytes of a signature line need 101
    // characters, of which 100 remain.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    (void)sodium_bin2base64(&text[0], text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating NUL
    return text;
}

} // namespace

SecretBytes::~SecretBytes() {
    // The vector is empty once its content has been moved to another owner, and there is nothing
    // to wipe then.
    if (!bytes.empty())
        sodium_memzero(bytes.data(), bytes.size());
}

SecretBytes SecretBytes::taken(std::string& text) {
    SecretBytes secret(text.size());
    std::copy(text.begin(), text.end(), secret.data());
    wipe(text);
    return secret;
}

void wipe(std::string& text) {
    // sodium_memzero is not optimised away, as a plain overwrite just before clearing could be. It
    // has to come before clear, which sets the size to zero.
    if (!text.empty())
        sodium_memzero(&text[0], text.size());
    text.clear();
}

bool SecretKey::needsPassword(const std::string& fileText) {
    return isEncrypted(decodedKeyLine(fileText));
}

SecretKey::SecretKey(const std::string& fileText, const SecretBytes& password)
    : secret(crypto_sign_SECRETKEYBYTES) {
    SecretBytes line = decodedKeyLine(fileText);
    // The stored checksum is itself encrypted, so it can be compared only after decryption, and
    // the key id and secret key are copied out only once it matches. `line` wipes itself on every
    // way out, a throw included.
    if (isEncrypted(line))
        decrypt(line, password);
    if (!checksumMatches(line))
        throw Failure(isEncrypted(line) ? "Wrong password for the secret key"
                                        : "Invalid secret key: its checksum does not match");
    std::copy(line.data() + keyIdAt, line.data() + secretAt, keyId.begin());
    std::copy(line.data() + secretAt, line.data() + checksumAt, secret.data());
}

PublicKey SecretKey::publicKey() const {
    PublicKey key;
    key.keyId = keyId;
    // libsodium keeps the public key in the last 32 of the secret key's 64 bytes, so it is copied,
    // not computed.
    std::copy(secret.data() + crypto_sign_SECRETKEYBYTES - crypto_sign_PUBLICKEYBYTES,
              secret.data() + crypto_sign_SECRETKEYBYTES, key.key.begin());
    return key;
}

// `trustedComment` must be a single line: trustedCommentOf reads it back only up to the line
// break, while the second signature covers all of it.
std::string SecretKey::sign(const std::string& document, const std::string& trustedComment) const {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(document.data()), document.size(),
                       nullptr, 0);
    // The signature line: the prehashed algorithm, the key id, the signature of the digest.
    unsigned char signatureLine[2 + 8 + crypto_sign_BYTES] = {'E', 'D'};
    std::copy(keyId.begin(), keyId.end(), signatureLine + 2);
    (void)crypto_sign_detached(signatureLine + 10, nullptr, digest, sizeof digest, secret.data());
    // Starts at byte 10 to leave out the algorithm and key id: the second signature covers the 64
    // raw signature bytes and then the comment without its label. A changed comment, or one moved
    // to another signature, no longer verifies.
    std::vector<unsigned char> global(signatureLine + 10, signatureLine + sizeof signatureLine);
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    unsigned char globalSignature[crypto_sign_BYTES];
    (void)crypto_sign_detached(globalSignature, nullptr, global.data(), global.size(),
                               secret.data());
    return "untrusted comment: signature from zorva-release secret key\n" +
           base64Of(signatureLine, sizeof signatureLine) + "\ntrusted comment: " + trustedComment +
           "\n" + base64Of(globalSignature, sizeof globalSignature) + "\n";
}

} // namespace zorva
