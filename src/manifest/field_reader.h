#pragma once
// Inside manifest: the readers and the tests of a document's form that only the documents
// use, held to the reading rules of the field reader in manifest.h.

#include "manifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorva {

// Optional minus and decimal digits. Throws "Missing integer field: <key>" or
// "stoi argument out of range".
std::int32_t readIntField(const std::string& text, const std::string& key);
// `true` or `false`. Throws "Missing boolean field: <key>".
bool readBoolField(const std::string& text, const std::string& key);

// Where the first value of the key lies, whatever its form: a string with its quotes, an array
// or object with its brackets, anything else up to the comma, bracket or whitespace that ends
// it; an occurrence with nothing after its colon is passed over.
std::optional<TextSpan> findWrittenValue(const std::string& text, const std::string& key);

// The exact texts of the top-level objects, in document order, as findTopLevelObjects finds
// them. Never throws.
std::vector<std::string> splitTopLevelObjects(const std::string& text);

// Whether the text ends inside an unclosed array, object or string (brackets and braces
// inside strings do not count): a document cut short on its way.
bool endsCutShort(const std::string& text);
// Whether a closing brace or bracket outside strings closes nothing, or closes the other kind
// (a `]` ending an object). Splitting counts braces alone, so a stray `}` before a list would
// hide the whole list, and an object ended by `]` would swallow every object after it.
bool closesUnpaired(const std::string& text);

} // namespace zorva
