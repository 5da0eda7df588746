// Signatures made at test time by the standard signing tool, checked by the library.
#include "signing_key.h"
#include "test_support.h"
#include "trust.h"

#include <gtest/gtest.h>

#include <limits>

namespace zorva::test {
namespace {

// The text that is signed throughout; verification works on its exact bytes, so its being JSON
// plays no part here.
const std::string manifest = R"([{"modPakNum":1,"name":"base.7z","size":3,"sha256":"ab"}])";

// A legacy signature covers the document itself, a prehashed one its BLAKE2b hash. Both must
// verify with the same public key, and the result is the trusted comment without the "trusted
// comment: " that precedes it in the file.
TEST(Signature, BothFormsVerifyAndGiveTheTrustedComment) {
    const SigningKey key;
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string signature =
            key.sign(manifest, "serial=7 expires=2030-01-01T00:00:00Z", legacy);
        EXPECT_EQ(verifySignature(parsePublicKey(key.publicKeyText()), "zorvamodremote1.json",
                                  manifest, signature),
                  "serial=7 expires=2030-01-01T00:00:00Z");
    }
}

// Each case spoils one thing and expects the message for just that thing, so the messages also
// show which check met it.
TEST(Signature, RefusesWhatTheTrustedKeyDidNotSign) {
    const SigningKey key;
    const SigningKey otherKey;
    const std::string signature = key.sign(manifest, "serial=7");
    // The same document and comment are signed with the second key, so the key is the only
    // difference. Its case expects the two key ids in the message, not a plain mismatch.
    const std::string otherSignature = otherKey.sign(manifest, "serial=7");
    std::vector<std::string> lines = linesOf(signature);
    // The lines are the untrusted comment, the signature, the trusted comment and the global
    // signature. The test stops here if there are not four, because the edits below index into
    // them.
    ASSERT_EQ(lines.size(), 4u);
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts)
            text += part + "\n";
        return text;
    };
    std::vector<std::string> raisedSerial = lines;
    // The signature line still fits the document, so only the global signature, which covers the
    // trusted comment too, can reveal the raised serial.
    raisedSerial[2] = "trusted comment: serial=8";
    std::vector<std::string> damaged = lines;
    // The first 10 decoded bytes hold the algorithm and the key id, which take up characters 0 to
    // 13. Character 40 lies beyond them, in the signature proper, so the key is still recognised
    // and the mismatch is what gets reported. Choosing between two letters makes sure the
    // character really changes.
    damaged[1][40] = damaged[1][40] == 'A' ? 'B' : 'A';
    std::vector<std::string> truncated = lines;
    // Four characters are one whole base64 group, so the rest still decodes and only its length
    // gives it away.
    truncated[1].resize(truncated[1].size() - 4);

    // The expected message quotes both ids, so they are read from the keys in use.
    const std::string id = keyIdText(parsePublicKey(key.publicKeyText()).keyId);
    const std::string otherId = keyIdText(parsePublicKey(otherKey.publicKeyText()).keyId);
    const struct {
        std::string what;
        std::string document;
        std::string signature;
        std::string message;
    } cases[] = {
        {"document changed after signing", manifest + " ", signature,
         "Signature of zorvafile.json does not match it"},
        {"signed by another key", manifest, otherSignature,
         "Signature of zorvafile.json is by key " + otherId + ", not by the trusted key " + id},
        {"trusted comment changed", manifest, joined(raisedSerial),
         "Trusted comment of zorvafile.json does not match its signature"},
        {"signature bytes changed", manifest, joined(damaged),
         "Signature of zorvafile.json does not match it"},
        {"signature cut short", manifest, joined(truncated),
         "Invalid signature of zorvafile.json: damaged signature"},
        {"not a signature file", manifest, "<html>Not found</html>",
         "Invalid signature of zorvafile.json: not a signature file"},
        {"empty", manifest, "", "Invalid signature of zorvafile.json: not a signature file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The key is parsed inside the action too, so a failure there would show up as a wrong
        // message in the comparison.
        EXPECT_EQ(failureText([&] {
                      verifySignature(parsePublicKey(key.publicKeyText()), "zorvafile.json",
                                      c.document, c.signature);
                  }),
                  c.message);
    }
}

// The tool writes four lines, each ended by a line feed. The same file with CR LF line
// ends, or without its last line feed, is still that file; anything more is not, and a
// byte outside base64, which the signature library would take for "/", is damage.
TEST(Signature, IsFourLinesOfTheToolsTextAndNothingMore) {
    const SigningKey key;
    const std::string written = key.sign(manifest, "serial=7");
    // The variants below depend on this: one is made by cutting off exactly this last character.
    ASSERT_EQ(written.back(), '\n');
    const std::vector<std::string> lines = linesOf(written);
    ASSERT_EQ(lines.size(), 4u);
    // Puts the chosen line end after each line, the last one included, so joining with a plain
    // line feed gives back the tool's text.
    const auto joined = [](const std::vector<std::string>& parts, const std::string& end) {
        std::string text;
        for (const std::string& part : parts)
            text += part + end;
        return text;
    };
    const std::string withCrLf = joined(lines, "\r\n");
    const std::string withoutLastEnd = written.substr(0, written.size() - 1);
    std::vector<std::string> highByteInSignature = lines;
    highByteInSignature[1][40] = '\x80';
    std::vector<std::string> highByteInGlobalSignature = lines;
    highByteInGlobalSignature[3][40] = '\xff';

    // The text failureText returns when nothing was thrown, which lets accepted and refused files
    // share one table.
    const std::string accepted = "(no failure)";
    const struct {
        std::string what;
        std::string signature;
        // A carriage return belongs to a line end only when a line feed follows it. On its own
        // after the last line it counts as further text, just as an empty line does.
        std::string message;
    } cases[] = {
        {"as the tool writes it", written, accepted},
        {"CR LF line ends", withCrLf, accepted},
        {"no line feed after the last line", withoutLastEnd, accepted},
        {"an empty line after", written + "\n",
         "Invalid signature of x: text after its fourth line"},
        {"an empty CR LF line after", withCrLf + "\r\n",
         "Invalid signature of x: text after its fourth line"},
        {"a line after", written + "untrusted comment: more\n",
         "Invalid signature of x: text after its fourth line"},
        {"a carriage return without its line feed", withoutLastEnd + "\r",
         "Invalid signature of x: text after its fourth line"},
        {"a byte above 0x7F in the signature", joined(highByteInSignature, "\n"),
         "Invalid signature of x: damaged signature"},
        {"a byte above 0x7F in the global signature", joined(highByteInGlobalSignature, "\n"),
         "Invalid signature of x: damaged signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureText([&] {
                      // The inner comparison is reached only when verification succeeds, so an
                      // accepted variant must also give back the right comment. A refused one
                      // throws first, and the outer comparison sees its message.
                      EXPECT_EQ(verifySignature(parsePublicKey(key.publicKeyText()), "x", manifest,
                                                c.signature),
                                "serial=7");
                  }),
                  c.message);
    }
}

TEST(PublicKeyFile, GivesTheKeyIdTheToolNamesAndRefusesOtherText) {
    const SigningKey key;
    const std::string text = key.publicKeyText();
    // The tool prints the id without leading zeros; ours always has 16 digits.
    const std::string prefix = "untrusted comment: minisign public key ";
    const std::string firstLine = linesOf(text).front();
    // The test stops here on a mismatch, because the id is taken from whatever follows the prefix.
    ASSERT_EQ(firstLine.rfind(prefix, 0), 0u) << firstLine;
    const std::string id = keyIdText(parsePublicKey(text).keyId);
    ASSERT_EQ(id.size(), 16u);
    // Comparing the values as numbers makes the padding irrelevant: "AB" and "00000000000000AB"
    // are both 171.
    EXPECT_EQ(std::stoull(firstLine.substr(prefix.size()), nullptr, 16),
              std::stoull(id, nullptr, 16));
    // The key line alone, without the comment above it, must be accepted as well and give the same
    // key id.
    const std::string keyLine = linesOf(text).back();
    EXPECT_EQ(keyIdText(parsePublicKey(keyLine).keyId),
              keyIdText(parsePublicKey(key.publicKeyText()).keyId));

    const struct {
        std::string text;
        // A line that does not decode to a key of the right length counts as no key at all.
        // Changing the first letter to S keeps the length but alters the algorithm mark in the
        // leading bytes, hence the other message.
        std::string message;
    } cases[] = {
        {"", "Invalid public key: no key in the file"},
        {"untrusted comment: only a comment\n", "Invalid public key: no key in the file"},
        {"untrusted comment: x\n" + keyLine.substr(0, keyLine.size() - 4) + "\n",
         "Invalid public key: no key in the file"},
        {"untrusted comment: x\nS" + keyLine.substr(1) + "\n",
         "Invalid public key: not an Ed25519 key"},
        // The signature library would read the byte as "/" and give another key.
        {"untrusted comment: x\n" + keyLine.substr(0, 20) + "\x80" + keyLine.substr(21) + "\n",
         "Invalid public key: no key in the file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureText([&] { parsePublicKey(c.text); }), c.message) << c.text;
}

// Words are separated by spaces, and those that are not known, such as "timestamp:1700000000", are
// passed over. The serial is required and the expiry is optional.
TEST(Statement, ReadsTheSerialAndTheExpiryAmongOtherWords) {
    const Statement plain = parseStatement("x", "serial=12");
    EXPECT_EQ(plain.serial, 12);
    EXPECT_FALSE(plain.expires);
    const Statement full =
        parseStatement("x", "timestamp:1700000000 serial=3 expires=2027-01-31T00:00:00Z file:a");
    EXPECT_EQ(full.serial, 3);
    EXPECT_EQ(full.expires, 1801353600);

    const struct {
        std::string comment;
        // A missing serial and an unreadable one have different messages. A minus sign is refused,
        // so that -1 cannot wrap round to a huge unsigned serial. An unreadable expiry is refused
        // too, not treated as no expiry.
        std::string message;
    } refused[] = {
        {"", "Signature of x carries no serial"},
        {"timestamp:1 file:zorvafile.json", "Signature of x carries no serial"},
        {"serial=", "Signature of x carries an invalid serial"},
        {"serial=-1", "Signature of x carries an invalid serial"},
        {"serial=1x", "Signature of x carries an invalid serial"},
        {"serial=1 expires=tomorrow", "Signature of x carries an invalid expiry time"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(failureText([&] { parseStatement("x", c.comment); }), c.message) << c.comment;
}

// The statement names the document it vouches for with "file="; the "file:" of the signing
// tool's default comment is not that word.
TEST(Statement, ReadsTheFileItVouchesFor) {
    const struct {
        std::string comment;
        // The word may stand anywhere in the comment. Absent or empty, it gives an empty name
        // without a failure here; statementBreaches is what refuses a statement that names no
        // file.
        std::string file;
    } cases[] = {
        {"serial=1 file=zorvamodremote1.json", "zorvamodremote1.json"},
        {"file=zorvafile.json serial=1 expires=2027-01-31T00:00:00Z", "zorvafile.json"},
        {"serial=1", ""},
        {"serial=1 file=", ""},
        {"serial=1 file:zorvafile.json", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseStatement("x", c.comment).file, c.file) << c.comment;
}

// Offsets are taken off to reach UTC: 01:00 at +01:00 and 23:30 the day before at -00:30 are both
// midnight. Fractions of a second are dropped, so .999 does not round up, but a point without
// digits is refused.
TEST(Rfc3339, ReadsUtcAndOffsetTimesAndRefusesOtherText) {
    const struct {
        std::string text;
        // Refusal needs a value of its own, since 0 is the valid time 1970-01-01T00:00:00Z and
        // earlier times are negative. The range is checked after the offset is applied: 00:59:59
        // at +01:00 on the first day of year 0 falls one second before the earliest time and is
        // refused.
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2027-01-31T00:00:00Z", 1801353600},
        {"2024-02-29T12:30:15z", 1709209815},
        {"2027-01-31T01:00:00+01:00", 1801353600},
        {"2027-01-30T23:30:00-00:30", 1801353600},
        {"2027-01-31T00:00:00.999Z", 1801353600},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2027-13-01T00:00:00Z", std::nullopt},
        {"2027-01-31 00:00:00Z", std::nullopt},
        {"2027-01-31T00:00:00", std::nullopt},
        {"2027-01-31T00:00:00.Z", std::nullopt},
        {"2027-01-31T24:00:00Z", std::nullopt},
        {"2027-01-31T00:00:00+1:00", std::nullopt},
        {"2027-01-31", std::nullopt},
        {"", std::nullopt},
        {"0000-01-01T00:00:00Z", -62167219200},
        {"9999-12-31T23:59:59Z", 253402300799},
        {"0000-01-01T00:59:59+01:00", std::nullopt},
        {"9999-12-31T23:59:59-00:01", std::nullopt},
        {"9999-12-31T23:59:60Z", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRfc3339(c.text), c.seconds) << c.text;
}

TEST(Rfc3339, WritesTheTimeItReads) {
    // The times include a leap day, the last second before 1970, which is -1, the first of March
    // in 2100, a year without a leap day, and both ends of the range.
    for (const std::string text :
         {"1970-01-01T00:00:00Z", "2000-02-29T23:59:59Z", "2027-01-31T00:00:00Z",
          "1969-12-31T23:59:59Z", "2100-03-01T12:00:00Z", "0000-01-01T00:00:00Z",
          "9999-12-31T23:59:59Z"})
        EXPECT_EQ(rfc3339Text(*parseRfc3339(text)), text);
}

// A time the four-digit years cannot hold is written as the nearest one they can, a text
// the reader takes back, whatever the number.
TEST(Rfc3339, WritesTimesBeyondTheFourDigitYearsAsTheNearestLimit) {
    // Both limits come from the reader, so the cases one second beyond them test the exact edge.
    // The extremes of the integer type show that the limit holds over its whole range.
    const std::int64_t latest = *parseRfc3339("9999-12-31T23:59:59Z");
    const std::int64_t earliest = *parseRfc3339("0000-01-01T00:00:00Z");
    const struct {
        std::int64_t seconds;
        std::string text;
    } cases[] = {
        {latest + 1, "9999-12-31T23:59:59Z"},
        {std::numeric_limits<std::int64_t>::max(), "9999-12-31T23:59:59Z"},
        {earliest - 1, "0000-01-01T00:00:00Z"},
        {std::numeric_limits<std::int64_t>::min(), "0000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rfc3339Text(c.seconds), c.text) << c.seconds;
}

} // namespace
} // namespace zorva::test
