// Names of a release folder compared as an operator would mistype them.
#include "folder_names.h"

#include "extract.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace zorva {
namespace {

// Kept in lower case, as they are compared with a lowered name. "maps.tar.gz" is matched by ".gz".
const char* const archiveExtensions[] = {".7z",  ".zip", ".rar", ".tar",  ".gz",  ".tgz",
                                         ".bz2", ".xz",  ".zst", ".lzma", ".cab", ".001"};

std::string lowerCase(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size test comes first, or the subtraction would wrap for a text shorter than the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Levenshtein distance: insertions, deletions and substitutions of single bytes.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the distance table is enough: after round i, row[j] is the distance from the
    // first i bytes of a to the first j of b. It starts as 0, 1, 2..., the insertions that build b
    // from nothing.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, since the next column needs it as its diagonal. For
            // "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string slashedName(const fs::path& path) {
    std::string text = narrowFromPath(path);
    const auto separator = static_cast<char>(fs::path::preferred_separator);
    if (separator != '/')
        std::replace(text.begin(), text.end(), separator, '/');
    return text;
}

std::optional<std::string> storedRatherThanUnpacked(const std::string& name) {
    if (isArchiveName(name))
        return std::nullopt;
    std::string text = "clients store this file as it is, not unpacked: they unpack only names "
                       "ending in \".7z\" exactly";
    // Only the comparison uses the lowered copy; the message quotes the name's own spelling, ".7Z"
    // for "Pack.7Z".
    const std::string lower = lowerCase(name);
    for (const char* extension : archiveExtensions)
        if (endsWith(lower, extension))
            return text + ", and this one ends in \"" +
                   name.substr(name.size() - std::string(extension).size()) + "\"";
    return text;
}

std::vector<std::string> filesNotNamed(const fs::path& folder, const std::set<std::string>& named) {
    std::vector<std::string> unnamed;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // A link to a directory is listed like a file, and the iterator does not descend into it
        // by default.
        if (entry.is_directory() && !entry.is_symlink())
            continue;
        const std::string name = slashedName(entry.path().lexically_relative(folder));
        if (named.count(name) == 0)
            unnamed.push_back(name);
    }
    // Directory iteration has no specified order, so sorting keeps the result repeatable.
    std::sort(unnamed.begin(), unnamed.end());
    return unnamed;
}

std::optional<std::string> closeName(const std::string& name,
                                     const std::vector<std::string>& candidates) {
    std::optional<std::string> closest;
    // With the strict comparison below, a candidate may be at most 2 edits away, and the earliest
    // wins a tie.
    std::size_t best = 3;
    for (const std::string& candidate : candidates) {
        // Names that differ only in case count as 0: "MAPS.7z" and "maps.7z" would otherwise be 4
        // edits apart and missed.
        const std::size_t distance =
            lowerCase(candidate) == lowerCase(name) ? 0 : editDistance(candidate, name);
        if (distance < best) {
            best = distance;
            closest = candidate;
        }
    }
    return closest;
}

} // namespace zorva
