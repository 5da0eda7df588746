// The field readers must give what the ECMAScript search for `"key"\s*:\s*<form>` gives,
// where the key's first quote is no escaped quote of another name or string. On short texts
// std::regex is the reference; longer texts are covered elsewhere.
#include "field_reader.h"
#include "manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace zorva {
namespace {

// What a reader gave: its value as text, or its failure message.
struct Outcome {
    // Compared together with the text, so a value that happens to read like a failure message
    // still differs from that failure.
    bool failed = false;
    std::string text;
    bool operator==(const Outcome& other) const {
        return failed == other.failed && text == other.text;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << (outcome.failed ? "failure " : "value ") << '[' << outcome.text << ']';
}

// Runs the reader at once and turns its result into an Outcome. Failure is the one type caught: a
// bare std::out_of_range from a number conversion would pass through and fail the test, so the
// readers are also held to reporting range errors as Failure.
template <typename Reader>
Outcome outcomeOf(Reader reader) {
    try {
        return {false, reader()};
    } catch (const Failure& failure) {
        return {true, failure.what()};
    }
}

Outcome readString(const std::string& text, const std::string& key) {
    return outcomeOf([&] { return readStringField(text, key); });
}
Outcome readInt(const std::string& text, const std::string& key) {
    return outcomeOf([&] { return std::to_string(readIntField(text, key)); });
}
// std::to_string prints six digits after the point, so 0.125 becomes 0.125000 and smaller
// differences vanish here. It does print the sign of a negative zero, which == on doubles ignores.
Outcome readNumber(const std::string& text, const std::string& key) {
    return outcomeOf([&] { return std::to_string(readNumberField(text, key)); });
}
Outcome readBool(const std::string& text, const std::string& key) {
    return outcomeOf([&] { return std::string(readBoolField(text, key) ? "true" : "false"); });
}

// ---- The reference: the patterns themselves, run by std::regex -----------------------

// Compiling a pattern costs far more than running it on a short text, and the random
// comparison runs a handful of patterns many thousands of times.
const std::regex& compiled(const std::string& pattern) {
    // A pattern compiled once serves all later tests. The map's nodes stay in place as others are
    // added, so a reference returned earlier stays valid.
    static std::map<std::string, std::regex> cache;
    auto found = cache.find(pattern);
    if (found == cache.end())
        found = cache.emplace(pattern, std::regex(pattern)).first;
    return found->second;
}

// Finds the leftmost match and copies its first group, so a pattern must put the value in group 1,
// with none but non-capturing groups before it. When nothing matches, capture is left as it was.
bool regexCapture(const std::string& text, const std::string& pattern, std::string& capture) {
    std::smatch match;
    if (!std::regex_search(text, match, compiled(pattern)))
        return false;
    capture = match[1].str();
    return true;
}

// The key's first quote, preceded by nothing or by anything but an odd run of backslashes.
std::string keyPattern(const std::string& key) {
    // In a\\"name" the pair of backslashes is used up and the quote opens the key; in a\"name" one
    // backslash is left over where the quote should follow, and the search moves on. The key goes
    // into the pattern unescaped, so it must hold no character with a meaning in a regular
    // expression; the keys used here are plain letters.
    return R"re((?:^|[^\\])(?:\\\\)*")re" + key + "\"";
}

// The five escape pairs decoded, pairs taken from the left, anything else kept.
std::string referenceDecode(const std::string& raw) {
    // The pair alternative comes first, so a backslash is taken alone only at the end of the text.
    // [\s\S] also matches a line break, which a dot would not. Going from the left matters for
    // backslash, backslash, n: it splits into an escaped backslash and an n, and gives no line
    // feed.
    static const std::regex token(R"(\\[\s\S]|[\s\S])");
    std::string decoded;
    for (std::sregex_iterator it(raw.begin(), raw.end(), token), end; it != end; ++it) {
        const std::string piece = it->str();
        if (piece == "\\n")
            decoded += '\n';
        else if (piece == "\\r")
            decoded += '\r';
        else if (piece == "\\t")
            decoded += '\t';
        else if (piece == "\\\\" || piece == "\\\"")
            decoded += piece[1];
        else
            decoded += piece;
    }
    return decoded;
}

Outcome referenceString(const std::string& text, const std::string& key) {
    std::string capture;
    // The group first tries a backslash together with the next character, so an escaped quote does
    // not end the value. But [^"] accepts a backslash too, and when no closing quote is left the
    // search backs up and ends at an escaped one: "abc\"} gives abc\. The raw string needs its own
    // delimiter because the pattern contains )".
    if (!regexCapture(text, keyPattern(key) + R"re(\s*:\s*"((?:\\.|[^"])*)")re", capture))
        return {true, "Missing string field: " + key};
    return {false, referenceDecode(capture)};
}

Outcome referenceInt(const std::string& text, const std::string& key) {
    std::string capture;
    if (!regexCapture(text, keyPattern(key) + R"re(\s*:\s*(-?[0-9]+))re", capture))
        return {true, "Missing integer field: " + key};
    try {
        return {false, std::to_string(std::stoi(capture))};
    } catch (const std::out_of_range&) {
        // The library's own what() text differs between implementations, so the expected message
        // is written out. The pattern leaves at least one digit, so std::stoi can fail by range
        // alone.
        return {true, "stoi argument out of range"};
    }
}

Outcome referenceNumber(const std::string& text, const std::string& key) {
    std::string capture;
    if (!regexCapture(text, keyPattern(key) + R"re(\s*:\s*(-?[0-9]+(?:\.[0-9]+)?))re", capture))
        return {true, "Missing numeric field: " + key};
    // std::stod throws beyond the range of a double and nothing here catches it, so texts with
    // such numbers must be checked without this reference.
    return {false, std::to_string(std::stod(capture))};
}

Outcome referenceBool(const std::string& text, const std::string& key) {
    std::string capture;
    // No word end is asked for after the literal, so trueish gives true.
    if (!regexCapture(text, keyPattern(key) + R"re(\s*:\s*(true|false))re", capture))
        return {true, "Missing boolean field: " + key};
    return {false, capture};
}

// Runs all four readers on the text, whatever field it was written for: {"os":5,"os":"b"} must
// give b as a string, 5 as an integer, 5.000000 as a number and a failure as a boolean.
void expectSameAsReference(const std::string& text, const std::string& key) {
    SCOPED_TRACE("text [" + text + "] key [" + key + "]");
    EXPECT_EQ(readString(text, key), referenceString(text, key));
    EXPECT_EQ(readInt(text, key), referenceInt(text, key));
    EXPECT_EQ(readNumber(text, key), referenceNumber(text, key));
    EXPECT_EQ(readBool(text, key), referenceBool(text, key));
}

// ---- Stated results --------------------------------------------------------------------

struct StringCase {
    const char* what;
    std::string text;
    std::string key;
    Outcome expected;
};

Outcome value(std::string text) { return {false, std::move(text)}; }
Outcome failure(std::string text) { return {true, std::move(text)}; }

const std::vector<StringCase> stringCases = {
    {"plain", R"({"os":"linux"})", "os", value("linux")},
    {"whitespace and line breaks around the colon", "{\"os\" \t\r\n:\n\v\f \"x\"}", "os",
     value("x")},
    {"other capitals do not match", R"({"OS":"linux"})", "os", failure("Missing string field: os")},
    {"first occurrence wins", R"({"os":"a","os":"b"})", "os", value("a")},
    {"nested key before the outer one", R"({"x":{"name":"inner"},"name":"outer"})", "name",
     value("inner")},
    {"longer key ending in the key", R"({"filename":"f","name":"n"})", "name", value("n")},
    {"longer key only", R"({"filename":"f"})", "name", failure("Missing string field: name")},
    {"wrong form passed over", R"({"os":5,"os":"b"})", "os", value("b")},
    {"nothing may stand between the key's quotes", R"({" os":"a"})", "os",
     failure("Missing string field: os")},
    {"a name ending in an escaped quote is not the key", R"({"a\"name":"evil.7z"})", "name",
     failure("Missing string field: name")},
    {"the real key after one ending in an escaped quote", R"({"a\\\"name":"e","name":"n"})", "name",
     value("n")},
    {"a quote after an escaped backslash opens the key", R"("a\\"name":"n")", "name", value("n")},
    {"escaped quote decodes", R"({"os":"a\"b"})", "os", value("a\"b")},
    {"two backslashes decode to one", R"({"os":"a\\"})", "os", value("a\\")},
    {"unicode escape kept as written", R"({"os":"\u0041"})", "os", value("\\u0041")},
    {"slash escape kept as written", R"({"os":"a\/b"})", "os", value("a\\/b")},
    {"line feed, return and tab pairs decode", R"({"os":"\n\r\t"})", "os", value("\n\r\t")},
    {"raw line break inside the value", "{\"os\":\"a\nb\"}", "os", value("a\nb")},
    {"empty value", R"({"os":""})", "os", value("")},
    {"UTF-8 bytes pass unchanged", "{\"os\":\"caf\xC3\xA9\"}", "os", value("caf\xC3\xA9")},
    {"unterminated: ends before the last quote", R"({"os":"abc\"})", "os", value("abc\\")},
    {"unterminated: last quote of the whole text", R"("os":"a\"b\"c)", "os", value("a\"b\\")},
    {"no quote after the value's opening quote", R"({"os":"abc)", "os",
     failure("Missing string field: os")},
    {"backslash before a line break", "\"os\":\"a\\\n\"b", "os", value("a\\\n")},
    {"key missing", R"({"url":"x"})", "os", failure("Missing string field: os")},
    {"empty text", "", "os", failure("Missing string field: os")},
};

TEST(StringField, GivesTheStatedValueOrFailure) {
    for (const StringCase& c : stringCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readString(c.text, c.key), c.expected);
        expectSameAsReference(c.text, c.key);
    }
}

TEST(IntegerField, ReadsDigitsAndRefusesOtherForms) {
    // The range rows stand on both sides of the 32-bit limits: 2147483647 is read, 2147483648
    // refused. A number out of range ends in a failure, while a wrong form, such as a quoted 1, is
    // passed over and a later occurrence may still supply the value.
    const std::vector<StringCase> cases = {
        {"plain", R"({"modPakNum":42})", "modPakNum", value("42")},
        {"negative", R"({"modPakNum": -7})", "modPakNum", value("-7")},
        {"leading zeros", R"({"modPakNum":007})", "modPakNum", value("7")},
        {"stops at the point", R"({"modPakNum":5.5})", "modPakNum", value("5")},
        {"stops at letters", R"({"modPakNum":12abc})", "modPakNum", value("12")},
        {"lowest value", R"({"modPakNum":-2147483648})", "modPakNum", value("-2147483648")},
        {"highest value", R"({"modPakNum":2147483647})", "modPakNum", value("2147483647")},
        {"above the range", R"({"modPakNum":2147483648})", "modPakNum",
         failure("stoi argument out of range")},
        {"below the range", R"({"modPakNum":-2147483649})", "modPakNum",
         failure("stoi argument out of range")},
        {"quoted number is missing", R"({"modPakNum":"1"})", "modPakNum",
         failure("Missing integer field: modPakNum")},
        {"minus without digits", R"({"modPakNum":-x})", "modPakNum",
         failure("Missing integer field: modPakNum")},
        {"later occurrence of the right form", R"({"modPakNum":"1","modPakNum":2})", "modPakNum",
         value("2")},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readInt(c.text, c.key), c.expected);
        expectSameAsReference(c.text, c.key);
    }
}

TEST(NumberField, ReadsDecimalsWithoutExponent) {
    struct Case {
        std::string text;
        double expected;
    };
    const std::vector<Case> cases = {
        {R"({"v":3})", 3.0},     {R"({"v":-2.50})", -2.5},    {R"({"v":1e2})", 1.0},
        {R"({"v":1.5e3})", 1.5}, {R"({"v":2.})", 2.0},        {R"({"v" : 0.125})", 0.125},
        {R"({"v":-0})", -0.0},   {R"({"v":"9","v":7})", 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readNumberField(c.text, "v"), c.expected);
        // -0.0 == 0.0 holds for doubles, so the sign in the -0 row is checked here, through the
        // printed text.
        expectSameAsReference(c.text, "v");
    }
}

TEST(NumberField, RefusesMissingFormsAndValuesBeyondADouble) {
    for (const std::string text : {R"({"v":"3"})", R"({"v":.5})", R"({"v":null})", R"({"V":1})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readNumber(text, "v"), failure("Missing numeric field: v"));
    }
    // This is 1e400, while the largest double is about 1.8e308. The two range checks compare with
    // the stated failure alone, since the reference would throw.
    const std::string huge = R"({"v":1)" + std::string(400, '0') + "}";
    EXPECT_EQ(readNumber(huge, "v"), failure("stod argument out of range"));
    // This is 1e-401, below the smallest double above zero, about 4.9e-324. It must be refused,
    // not read as zero.
    const std::string tiny = R"({"v":0.)" + std::string(400, '0') + "1}";
    EXPECT_EQ(readNumber(tiny, "v"), failure("stod argument out of range"));
}

TEST(BoolField, ReadsOnlyTheLowerCaseWords) {
    const std::vector<StringCase> cases = {
        {"true", R"({"isDirectory":true})", "isDirectory", value("true")},
        {"false", "{\"isDirectory\"\n:\nfalse}", "isDirectory", value("false")},
        {"prefix of a longer word", R"({"isDirectory":trueish})", "isDirectory", value("true")},
        {"quoted word", R"({"isDirectory":"true"})", "isDirectory",
         failure("Missing boolean field: isDirectory")},
        {"number", R"({"isDirectory":1})", "isDirectory",
         failure("Missing boolean field: isDirectory")},
        {"capitals", R"({"isDirectory":True})", "isDirectory",
         failure("Missing boolean field: isDirectory")},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readBool(c.text, c.key), c.expected);
        expectSameAsReference(c.text, c.key);
    }
}

// Random short texts built from the pieces that make the patterns branch.
TEST(FieldReaders, AgreeWithTheRegexOnRandomShortTexts) {
    const std::vector<std::string> pieces = {
        "\"k\"", "\"k\"", "\"",   "\\",    "a", ":", " ", "\n",     "\r",   "1",    "9", "-",
        ".",     "t",     "true", "false", "{", "}", "0", "\"kk\"", "\\\"", "\\\\", "n"};
    // The fixed seed gives the same texts on every run with one standard library, so a difference
    // can be reproduced. Another library may distribute the same random numbers differently.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Zero pieces give the empty text. The limit of 14 also bounds the digits, so a number can
    // pass the int range but not that of a double.
    std::uniform_int_distribution<int> length(0, 14);
    for (int round = 0; round < 10000; ++round) {
        std::string text;
        for (int count = length(random); count > 0; --count)
            text += pieces[pick(random)];
        expectSameAsReference(text, "k");
        // The checks do not end the test by themselves; stopping at the first text that differs
        // keeps the output readable.
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace zorva
