#pragma once
// The text the release tool writes into its JSON lines: valid JSON whatever bytes a name holds.

#include <string>

namespace zorva {

// The inside of a JSON string standing for `bytes`: '"' and '\' escaped, control characters
// as \n, \r, \t or \u00XX, UTF-8 characters as they are, and each byte that is not part of a
// UTF-8 character as the four characters \xNN (its value in upper-case hexadecimal), the
// notation a reader knows for a raw byte: a name that is not UTF-8 still makes a JSON line.
std::string jsonStringText(const std::string& bytes);

} // namespace zorva
