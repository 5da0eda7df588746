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
constexpr std::size_t signatureLineSize = 2 + 8 + signatureSize;
constexpr std::size_t publicKeyLineSize = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t prehashSize = crypto_generichash_BYTES_MAX;

void initialiseSodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw Failure("Unable to initialise the signature library");
    });
}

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
    if (algorithm == 'd')
        return std::vector<unsigned char>(bytes, bytes + document.size());
    if (algorithm != 'D')
        return std::nullopt;
    std::vector<unsigned char> digest(prehashSize);
    crypto_generichash(digest.data(), digest.size(), bytes, document.size(), nullptr, 0);
    return digest;
}

int digitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// The decimal number of `count` digits at `at`, or -1.
int digitsAt(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (digitValue(text[i]) < 0)
            return -1;
        value = value * 10 + digitValue(text[i]);
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
constexpr std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Seconds east of UTC for "Z" or "+HH:MM" / "-HH:MM" at `at`, ending the text.
std::optional<std::int64_t> zoneOffset(const std::string& text, std::size_t at) {
    if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z'))
        return 0;
    if (at + 6 != text.size() || (text[at] != '+' && text[at] != '-') || text[at + 3] != ':')
        return std::nullopt;
    const int hours = digitsAt(text, at + 1, 2);
    const int minutes = digitsAt(text, at + 4, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return std::nullopt;
    const std::int64_t offset = hours * 3600 + minutes * 60;
    return text[at] == '-' ? -offset : offset;
}

} // namespace

PublicKey parsePublicKey(const std::string& text) {
    initialiseSodium();
    std::optional<std::vector<unsigned char>> bytes;
    for (const std::string& line : linesOf(text)) {
        if (line.empty() || startsWith(line, untrustedPrefix))
            continue;
        bytes = decodeBase64(line, publicKeyLineSize);
        break;
    }
    if (!bytes)
        throw Failure("Invalid public key: no key in the file");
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
    if (keyId != trustedKey.keyId)
        throw Failure("Signature of " + documentName + " is by key " + keyIdText(keyId) +
                          ", not by the trusted key " + keyIdText(trustedKey.keyId),
                      FailureKind::damagedRelease);
    const unsigned char* signature = file.signatureLine.data() + 10;
    if (!verifies(signature, *message, trustedKey))
        throw Failure("Signature of " + documentName + " does not match it",
                      FailureKind::damagedRelease);
    std::vector<unsigned char> global(signature, signature + signatureSize);
    global.insert(global.end(), file.trustedComment.begin(), file.trustedComment.end());
    if (!verifies(file.globalSignature.data(), global, trustedKey))
        throw Failure("Trusted comment of " + documentName + " does not match its signature",
                      FailureKind::damagedRelease);
    return file.trustedComment;
}

std::optional<std::int64_t> parseRfc3339(const std::string& text) {
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':' ||
        day > daysInMonth(year, month))
        return std::nullopt;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t firstDigit = at;
        while (at < text.size() && digitValue(text[at]) >= 0)
            ++at;
        if (at == firstDigit)
            return std::nullopt;
    }
    const std::optional<std::int64_t> offset = zoneOffset(text, at);
    if (!offset)
        return std::nullopt;
    // An offset or a leap second can carry a time written in year 0000 or 9999 into a
    // year that has no four-digit form.
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 +
                                 std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second -
                                 *offset;
    if (seconds < earliestFourDigitYearTime || seconds > latestFourDigitYearTime)
        return std::nullopt;
    return seconds;
}

Statement parseStatement(const std::string& documentName, const std::string& trustedComment) {
    std::optional<std::uint64_t> serial;
    Statement statement;
    std::size_t start = 0;
    while (start <= trustedComment.size()) {
        std::size_t end = trustedComment.find(' ', start);
        if (end == std::string::npos)
            end = trustedComment.size();
        const std::string word = trustedComment.substr(start, end - start);
        if (startsWith(word, "serial=")) {
            const std::string digits = word.substr(7);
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
    if (!serial)
        throw Failure("Signature of " + documentName + " carries no serial",
                      FailureKind::damagedRelease);
    statement.serial = *serial;
    return statement;
}

} // namespace zorva
