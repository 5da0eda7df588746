// Pulls single values out of flat JSON text. Each reader gives what the search for
// `"key"\s*:\s*<value form>` gives under ECMAScript regular-expression rules, leftmost
// match first, but walks the text by hand: a backtracking engine recurses per
// character and overflows the stack on a long string value.
#include "field_reader.h"
#include "manifest.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace zorva {
namespace {

constexpr std::size_t noPosition = std::string_view::npos;

bool isPatternSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && isPatternSpace(text[at]))
        ++at;
    return at;
}

std::size_t skipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at;
}

// Where the value may begin after `"key"` ends at `at`: past `\s*:\s*`.
std::size_t valueStart(std::string_view text, std::size_t at) {
    at = skipSpaces(text, at);
    if (at >= text.size() || text[at] != ':')
        return noPosition;
    return skipSpaces(text, at + 1);
}

// Whether the quote at `at` is the second character of a backslash pair: an odd run of
// backslashes before it makes it a quote inside a string, so `"a\"name"` holds no key
// `name`.
bool isEscapedQuote(std::string_view text, std::size_t at) {
    std::size_t backslashes = 0;
    while (backslashes < at && text[at - backslashes - 1] == '\\')
        ++backslashes;
    return backslashes % 2 == 1;
}

// A value form: the captured text when the value at `at` has the form.
using ValueForm = std::optional<std::string_view> (*)(std::string_view text, std::size_t at);

std::optional<std::string_view> findFieldValue(std::string_view text, const std::string& key,
                                               ValueForm form) {
    const std::string quotedKey = '"' + key + '"';
    for (std::size_t at = text.find(quotedKey); at != noPosition;
         at = text.find(quotedKey, at + 1)) {
        if (isEscapedQuote(text, at))
            continue;
        const std::size_t start = valueStart(text, at + quotedKey.size());
        if (start == noPosition)
            continue;
        if (std::optional<std::string_view> value = form(text, start))
            return value;
    }
    return std::nullopt;
}

// Where `(?:\\.|[^"])*"` ends its repetition when started at `from`. The greedy walk
// takes backslash pairs from the left and stops at the first quote. When it runs off
// the end, backtracking re-reads the last `\"` pair as a lone backslash, so the
// repetition ends before the last quote after `from`; without any quote it fails.
// `\.` refuses a line break after the backslash, but reading the two as single
// characters instead ends at the same place, so the walk need not tell them apart.
std::size_t stringValueEnd(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size()) {
        if (text[at] == '"')
            return at;
        at += text[at] == '\\' && at + 1 < text.size() ? 2 : 1;
    }
    const std::size_t lastQuote = text.rfind('"');
    return lastQuote != noPosition && lastQuote >= from ? lastQuote : noPosition;
}

std::optional<std::string_view> quotedStringForm(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '"')
        return std::nullopt;
    const std::size_t end = stringValueEnd(text, at + 1);
    if (end == noPosition)
        return std::nullopt;
    return text.substr(at + 1, end - at - 1);
}

// Past `-?[0-9]+` at `at`, or no position.
std::size_t integerEnd(std::string_view text, std::size_t at) {
    const std::size_t digits = at < text.size() && text[at] == '-' ? at + 1 : at;
    const std::size_t end = skipDigits(text, digits);
    return end > digits ? end : noPosition;
}

std::optional<std::string_view> integerForm(std::string_view text, std::size_t at) {
    const std::size_t end = integerEnd(text, at);
    if (end == noPosition)
        return std::nullopt;
    return text.substr(at, end - at);
}

// `-?[0-9]+(?:\.[0-9]+)?`: the fraction only when a digit follows the point.
std::optional<std::string_view> decimalForm(std::string_view text, std::size_t at) {
    std::size_t end = integerEnd(text, at);
    if (end == noPosition)
        return std::nullopt;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fractionEnd = skipDigits(text, end + 1);
        if (fractionEnd > end + 1)
            end = fractionEnd;
    }
    return text.substr(at, end - at);
}

// What may follow a number in JSON: nothing, whitespace, or the end of its member or element.
bool endsANumber(std::string_view text, std::size_t at) {
    return at == text.size() || isPatternSpace(text[at]) || text[at] == ',' || text[at] == '}' ||
           text[at] == ']';
}

// A plain whole number: `1.5`, `1e9` or `12abc` are not the number their first digits spell.
std::optional<std::string_view> unsignedForm(std::string_view text, std::size_t at) {
    const std::size_t end = skipDigits(text, at);
    if (end == at || !endsANumber(text, end))
        return std::nullopt;
    return text.substr(at, end - at);
}

std::optional<std::string_view> anyForm(std::string_view text, std::size_t at) {
    return text.substr(at, 0);
}

std::optional<std::string_view> booleanForm(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    for (std::string_view word : {std::string_view("true"), std::string_view("false")})
        if (rest.substr(0, word.size()) == word)
            return word;
    return std::nullopt;
}

// Follows a text character by character and tells which characters belong to a string
// (its quotes included), so that braces and brackets inside strings do not count.
class StringState {
public:
    bool takes(char c) {
        if (inString) {
            if (escapePending)
                escapePending = false;
            else if (c == '\\')
                escapePending = true;
            else if (c == '"')
                inString = false;
            return true;
        }
        inString = c == '"';
        return inString;
    }
    bool open() const { return inString; }

private:
    bool inString = false;
    bool escapePending = false;
};

// Past the value that begins at `at`, whatever its form: a string to its closing quote, an
// array or object to its closing bracket, anything else up to what ends a member.
std::size_t writtenValueEnd(std::string_view text, std::size_t at) {
    StringState strings;
    long long depth = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (strings.takes(c)) {
            if (!strings.open() && depth == 0)
                return at + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return at; // the end of what holds the member
            if (--depth == 0)
                return at + 1;
        } else if (depth == 0 && (c == ',' || isPatternSpace(c))) {
            return at;
        }
    }
    return at;
}

std::optional<std::string_view> writtenForm(std::string_view text, std::size_t at) {
    const std::size_t end = writtenValueEnd(text, at);
    if (end == at)
        return std::nullopt;
    return text.substr(at, end - at);
}

std::optional<TextSpan> spanIn(const std::string& text, std::optional<std::string_view> value) {
    if (!value)
        return std::nullopt;
    return TextSpan{static_cast<std::size_t>(value->data() - text.data()), value->size()};
}

std::string_view requireField(const std::string& text, const std::string& key, ValueForm form,
                              const char* missingMessage) {
    const std::optional<std::string_view> value = findFieldValue(text, key, form);
    if (!value)
        throw Failure(missingMessage + key);
    return *value;
}

// What a backslash pair stands for once decoded; other pairs are kept as written.
std::optional<char> decodedPair(char second) {
    switch (second) {
    case '\\':
    case '"':
        return second;
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return std::nullopt;
    }
}

// Pairs are taken from the left. A kept pair's second character is never a backslash,
// so copying the backslash alone and going on reads the same.
std::string decodeStringValue(std::string_view raw) {
    std::string decoded;
    decoded.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] == '\\' && at + 1 < raw.size()) {
            if (const std::optional<char> character = decodedPair(raw[at + 1])) {
                decoded += *character;
                ++at;
                continue;
            }
        }
        decoded += raw[at];
    }
    return decoded;
}

} // namespace

std::string readStringField(const std::string& text, const std::string& key) {
    return decodeStringValue(requireField(text, key, quotedStringForm, "Missing string field: "));
}

std::int32_t readIntField(const std::string& text, const std::string& key) {
    const std::string_view digits = requireField(text, key, integerForm, "Missing integer field: ");
    std::int32_t value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
        throw Failure("stoi argument out of range");
    return value;
}

double readNumberField(const std::string& text, const std::string& key) {
    const std::string_view digits = requireField(text, key, decimalForm, "Missing numeric field: ");
    double value = 0.0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
        throw Failure("stod argument out of range");
    return value;
}

bool readBoolField(const std::string& text, const std::string& key) {
    return requireField(text, key, booleanForm, "Missing boolean field: ") == "true";
}

std::vector<std::string> splitTopLevelObjects(const std::string& text) {
    std::vector<std::string> objects;
    for (const TextSpan& span : findTopLevelObjects(text))
        objects.push_back(text.substr(span.offset, span.length));
    return objects;
}

std::optional<TextSpan> findUnsignedField(const std::string& text, const std::string& key) {
    return spanIn(text, findFieldValue(text, key, unsignedForm));
}

std::optional<TextSpan> findStringField(const std::string& text, const std::string& key) {
    return spanIn(text, findFieldValue(text, key, quotedStringForm));
}

std::optional<TextSpan> findWrittenValue(const std::string& text, const std::string& key) {
    return spanIn(text, findFieldValue(text, key, writtenForm));
}

bool hasField(const std::string& text, const std::string& key) {
    return findFieldValue(text, key, anyForm).has_value();
}

std::uint64_t readUnsignedField(const std::string& text, const std::string& key) {
    const std::string_view digits =
        requireField(text, key, unsignedForm, "Missing unsigned field: ");
    std::uint64_t value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
        throw Failure("Unsigned field out of range: " + key);
    return value;
}

std::vector<TextSpan> findTopLevelObjects(const std::string& text) {
    std::vector<TextSpan> objects;
    StringState strings;
    long long depth = 0;
    std::size_t start = noPosition;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (strings.takes(c))
            continue;
        if (c == '{') {
            if (depth == 0)
                start = at;
            ++depth;
        } else if (c == '}') {
            --depth;
            if (depth == 0 && start != noPosition) {
                objects.push_back(TextSpan{start, at - start + 1});
                start = noPosition;
            }
        }
    }
    return objects;
}

bool endsCutShort(const std::string& text) {
    StringState strings;
    long long depth = 0;
    for (const char c : text) {
        if (strings.takes(c))
            continue;
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && depth > 0)
            --depth;
    }
    return strings.open() || depth > 0;
}

bool closesUnpaired(const std::string& text) {
    StringState strings;
    std::string awaited; // the closing character of each array and object open, innermost last
    for (const char c : text) {
        if (strings.takes(c))
            continue;
        if (c == '{' || c == '[') {
            awaited += c == '{' ? '}' : ']';
        } else if (c == '}' || c == ']') {
            if (awaited.empty() || awaited.back() != c)
                return true;
            awaited.pop_back();
        }
    }
    return false;
}

std::string withoutNestedValues(const std::string& objectText) {
    std::string own = objectText;
    StringState strings;
    long long depth = 0;
    for (char& c : own) {
        const bool inString = strings.takes(c);
        if (!inString && (c == '{' || c == '['))
            ++depth;
        const bool nested = depth > 1;
        if (!inString && (c == '}' || c == ']') && depth > 0)
            --depth;
        if (nested)
            c = ' ';
    }
    return own;
}

std::string escapeJsonString(const std::string& value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '"':
            escaped += "\\\"";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace zorva
