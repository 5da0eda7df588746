// Cutting a list document into its top-level objects, and escaping string values so
// that they read back as written.
#include "field_reader.h"
#include "manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorva {
namespace {

using Texts = std::vector<std::string>;

// A piece is cut out as it stands, so { } keeps its space. Text outside the braces, such as a byte
// order mark or a comma, goes into no piece.
TEST(SplitTopLevelObjects, ReturnsTheExactTextOfEveryTopLevelObject) {
    struct Case {
        const char* what;
        std::string text;
        Texts expected;
    };
    // In a\"} the quote is escaped, the string goes on and its brace does not count; in a\\"} the
    // pair of backslashes is complete, so the quote ends the string and the brace ends the object.
    // An object that is cut off gives nothing, and after a stray closing brace even the complete
    // {"a":1} is not returned.
    const std::vector<Case> cases = {
        {"empty text", "", {}},
        {"empty list", "[]", {}},
        {"no braces", R"(["a", 1, true])", {}},
        {"list of two", R"([{"a":1}, {"b":2}])", {R"({"a":1})", R"({"b":2})"}},
        {"one object without brackets", R"({"a":1})", {R"({"a":1})"}},
        {"objects side by side", "\xEF\xBB\xBF{}\n{ }", {"{}", "{ }"}},
        {"nested object stays inside", R"([{"a":{"b":{}}},{}])", {R"({"a":{"b":{}}})", "{}"}},
        {"closing brace inside a string",
         R"([{"name":"}"},{"x":1}])",
         {R"({"name":"}"})", R"({"x":1})"}},
        {"escaped quote inside a string",
         R"([{"name":"a\"}"},{"x":1}])",
         {R"({"name":"a\"}"})", R"({"x":1})"}},
        {"escaped backslash ends before the quote",
         R"([{"name":"a\\"},{"x":1}])",
         {R"({"name":"a\\"})", R"({"x":1})"}},
        {"opening brace inside a string", R"({"name":"{{"})", {R"({"name":"{{"})"}},
        {"cut off inside the last object",
         R"([{"a":1},{"b":2},{"c":)",
         {R"({"a":1})", R"({"b":2})"}},
        {"stray closing brace first", R"(}{"a":1})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(splitTopLevelObjects(c.text), c.expected);
    }
}

TEST(EscapeJsonString, EscapesTheFiveCharactersOnly) {
    EXPECT_EQ(escapeJsonString("a\\b\"c\nd\re\tf"), "a\\\\b\\\"c\\nd\\re\\tf");
    // The reader decodes five pairs and keeps the rest as written, so a backspace written as \b
    // would come back as two characters; it must stay raw. The null byte is added by count, as a
    // plain literal would end at it.
    const std::string untouched =
        std::string("/\b\f\x01\x7F", 5) + "\xC3\xA9" + std::string(1, '\0');
    EXPECT_EQ(escapeJsonString(untouched), untouched);
    EXPECT_EQ(escapeJsonString(""), "");
}

TEST(EscapeJsonString, ReadsBackUnchangedThroughTheStringReader) {
    const Texts values = {"",
                          "plain",
                          "C:\\games\\zorva\\",
                          "say \"hi\"",
                          "\\\"",
                          "\\u0041",
                          "line\nbreak\r\ttab",
                          "trailing\\",
                          "\xC3\xA9t\xC3\xA9",
                          "a\\/b"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string document = "{\"name\":\"" + escapeJsonString(value) + "\",\"x\":\"y\"}";
        EXPECT_EQ(readStringField(document, "name"), value);
    }
}

} // namespace
} // namespace zorva
