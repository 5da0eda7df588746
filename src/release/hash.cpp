/*
 * Restates file sizes and SHA-256 digests in the modpak list as edits to its text, so whatever no
 * edit touches keeps its bytes. withStatedContent finds the list's top-level objects, asks a
 * callback for the content each name stands for, and applies the edits that editsFor derives to a
 * copy. hashRelease supplies a callback that measures files in the release folder, and writes the
 * list back only after every entry was measured. It calls hashUpdaterDocument last.
 */
#include "commands.h"
#include "release_files.h"

#include "extract.h"
#include "manifest.h"
#include "trust.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace zorva {
namespace {

struct Edit {
    std::size_t offset;
    std::size_t length;
    std::string replacement;
};

// The edits that make one entry state `content`, in text offsets of the whole list.
std::vector<Edit> editsFor(const std::string& entry, std::size_t entryOffset,
                           const FileContent& content) {
    std::vector<Edit> edits;
    std::string added;
    const std::string size = std::to_string(content.size);
    if (const std::optional<TextSpan> stated = findUnsignedField(entry, "size"))
        edits.push_back({entryOffset + stated->offset, stated->length, size});
    else
        added += ",\"size\":" + size;
    if (const std::optional<TextSpan> stated = findStringField(entry, "sha256"))
        edits.push_back({entryOffset + stated->offset, stated->length, content.sha256});
    else
        added += ",\"sha256\":\"" + content.sha256 + "\"";
    // Missing fields go in together just before the closing brace: `{"name":"a.7z"}` has 15
    // characters, so the insertion is at 14.
    if (!added.empty())
        edits.push_back({entryOffset + entry.size() - 1, 0, added});
    return edits;
}

} // namespace

std::string
withStatedContent(const std::string& listText,
                  const std::function<FileContent(const std::string& name)>& contentOf) {
    std::vector<Edit> edits;
    for (const TextSpan& span : findTopLevelObjects(listText)) {
        const std::string entry = listText.substr(span.offset, span.length);
        const std::vector<Edit> entryEdits =
            editsFor(entry, span.offset, contentOf(readStringField(entry, "name")));
        edits.insert(edits.end(), entryEdits.begin(), entryEdits.end());
    }
    // Edits run from the end backwards: a replacement of another length shifts the text after it,
    // which would spoil offsets still to be used.
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.offset > b.offset; });
    std::string text = listText;
    for (const Edit& edit : edits)
        text.replace(edit.offset, edit.length, edit.replacement);
    return text;
}

void hashRelease(const fs::path& releaseDir) {
    const fs::path list = downloadableFileIn(releaseDir, remoteModListName, manifestSizeLimit);
    (void)parseModPakList(list, Origin::Fetched);
    const std::string text = withStatedContent(readWholeFile(list), [&](const std::string& name) {
        // The name is judged before anything is measured, and one refused name leaves the list
        // unwritten.
        const fs::path file = releaseDir / pathFromPublishedName(name);
        if (hasControlCharacter(name) || file.filename().empty() || !landsInside(file, releaseDir))
            throw Failure("Blocked modpak outside the release folder: " + printableName(name));
        return measureFile(plainFileIn(releaseDir, name));
    });
    writeWholeFile(list, text);
    hashUpdaterDocument(releaseDir);
}

} // namespace zorva
