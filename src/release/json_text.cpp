// Names written into JSON lines, byte by byte.
#include "json_text.h"

#include <cstdio>

namespace zorva {
namespace {

// The bytes a UTF-8 character takes when it starts with a lead byte, and the range its second
// byte must fall in: the narrower ranges refuse overlong forms, the UTF-16 surrogates and code
// points past U+10FFFF.
struct LeadByte {
    std::size_t length;
    unsigned char first;
    unsigned char last;
    unsigned char secondLowest;
    unsigned char secondHighest;
};

const LeadByte leadBytes[] = {
    {2, 0xC2, 0xDF, 0x80, 0xBF}, {3, 0xE0, 0xE0, 0xA0, 0xBF}, {3, 0xE1, 0xEC, 0x80, 0xBF},
    {3, 0xED, 0xED, 0x80, 0x9F}, {3, 0xEE, 0xEF, 0x80, 0xBF}, {4, 0xF0, 0xF0, 0x90, 0xBF},
    {4, 0xF1, 0xF3, 0x80, 0xBF}, {4, 0xF4, 0xF4, 0x80, 0x8F},
};

unsigned char byteAt(const std::string& text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
}

// The length of the UTF-8 character of more than one byte that starts at `at`; 0 when the
// bytes there are none.
std::size_t characterLength(const std::string& text, std::size_t at) {
    for (const LeadByte& lead : leadBytes) {
        if (byteAt(text, at) < lead.first || byteAt(text, at) > lead.last)
            continue;
        if (at + lead.length > text.size() || byteAt(text, at + 1) < lead.secondLowest ||
            byteAt(text, at + 1) > lead.secondHighest)
            return 0;
        for (std::size_t next = 2; next < lead.length; ++next)
            if ((byteAt(text, at + next) & 0xC0) != 0x80)
                return 0;
        return lead.length;
    }
    return 0;
}

std::string hexEscape(const char* format, unsigned char byte) {
    char escaped[8];
    (void)std::snprintf(escaped, sizeof escaped, format, static_cast<unsigned>(byte));
    return escaped;
}

// The escape of a byte below 0x80; nothing for one that stands as it is.
const char* asciiEscape(char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

} // namespace

std::string jsonStringText(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned char byte = byteAt(bytes, at);
        if (byte >= 0x80) {
            const std::size_t length = characterLength(bytes, at);
            text += length == 0 ? hexEscape("\\\\x%02X", byte) : bytes.substr(at, length);
            at += length == 0 ? 1 : length;
            continue;
        }
        if (const char* escaped = asciiEscape(bytes[at]))
            text += escaped;
        else if (byte < 0x20)
            text += hexEscape("\\u%04x", byte);
        else
            text += bytes[at];
        ++at;
    }
    return text;
}

} // namespace zorva
