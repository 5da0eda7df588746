// The content index: what every file of an installation should be once a release is applied.
#include "field_reader.h"
#include "manifest.h"

namespace zorva {
namespace {

// Entries are counted from 1, in the order of the document.
Failure invalidEntry(std::size_t number, const std::string& what) {
    return Failure("Invalid entry " + std::to_string(number) + " of " + contentIndexName + ": " +
                   what);
}

IndexedFile indexedFileFrom(const std::string& objectText, std::size_t number) {
    IndexedFile file;
    try {
        file.path = readStringField(objectText, "path");
        file.modPakNum = readIntField(objectText, "modPakNum");
        file.size = readUnsignedField(objectText, "size");
        file.sha256 = readStringField(objectText, "sha256");
    } catch (const Failure& failure) {
        throw invalidEntry(number, failure.what());
    }
    if (file.path.empty())
        throw invalidEntry(number, "the path is empty");
    if (!isLowerHexSha256(file.sha256))
        throw invalidEntry(number, "sha256 is not 64 lower-case hexadecimal digits");
    return file;
}

std::string indexedFileText(const IndexedFile& file) {
    return "{\"path\":\"" + escapeJsonString(file.path) +
           "\",\"modPakNum\":" + std::to_string(file.modPakNum) +
           ",\"size\":" + std::to_string(file.size) + ",\"sha256\":\"" + file.sha256 + "\"}";
}

} // namespace

ContentIndex parseContentIndex(const fs::path& path) {
    ContentIndex index;
    // The size before the push numbers the entry: with two entries read, a failure in the next one
    // reports entry 3. One bad entry throws, so no partial index is returned.
    for (const std::string& objectText : fetchedListObjects(path))
        index.push_back(indexedFileFrom(objectText, index.size() + 1));
    return index;
}

std::string contentIndexText(const ContentIndex& index) {
    std::string text = "[";
    for (const IndexedFile& file : index) {
        // A text longer than the opening bracket already holds an entry and needs a comma. An
        // empty index gives the two brackets on lines of their own.
        text += text.size() > 1 ? ",\n" : "\n";
        text += indexedFileText(file);
    }
    return text + "\n]\n";
}

} // namespace zorva
