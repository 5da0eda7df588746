// The delta list: the rows of a pack, written and read as the project's other lists are, and
// held on reading to limits that a hostile list cannot pass.
#include "delta.h"

#include "extract.h"
#include "manifest.h"

#include <system_error>

namespace zorva {
namespace {

const char* kindText(DeltaKind kind) { return kind == DeltaKind::Patch ? "patch" : "whole"; }

std::string digestField(const char* key, const std::string& digest) {
    return std::string(",\"") + key + "\":\"" + digest + "\"";
}

std::string unsignedField(const char* key, std::uint64_t value) {
    return std::string(",\"") + key + "\":" + std::to_string(value);
}

std::string rowText(const DeltaRow& row) {
    std::string text =
        "{\"path\":\"" + escapeJsonString(row.path) + "\",\"kind\":\"" + kindText(row.kind) + "\"";
    if (row.kind == DeltaKind::Patch)
        text +=
            unsignedField("baseSize", row.base.size) + digestField("baseSha256", row.base.sha256);
    return text + unsignedField("size", row.result.size) +
           digestField("sha256", row.result.sha256) + unsignedField("offset", row.offset) +
           unsignedField("length", row.length) + "}";
}

// A file's size and digest as a row states them under the two keys.
FileContent statedContent(const std::string& text, const char* sizeKey, const char* digestKey) {
    FileContent content{readUnsignedField(text, sizeKey), readStringField(text, digestKey)};
    if (content.size > deltaFileSizeLimit)
        throw Failure(std::string(sizeKey) + " is over the limit of " +
                      groupedThousands(deltaFileSizeLimit) + " bytes");
    if (!isLowerHexSha256(content.sha256))
        throw Failure(std::string(digestKey) + " is not 64 lower-case hexadecimal digits");
    return content;
}

DeltaKind statedKind(const std::string& text) {
    const std::string kind = readStringField(text, "kind");
    if (kind != "patch" && kind != "whole")
        throw Failure("kind is neither patch nor whole: " + kind);
    return kind == "patch" ? DeltaKind::Patch : DeltaKind::Whole;
}

class ListReader {
public:
    ListReader(const fs::path& listFile, std::uint64_t packBytes, const fs::path& installRoot)
        : list(listFile), name(narrowFromPath(listFile.filename())), packSize(packBytes),
          judge(installRoot, "delta list entry") {}

    DeltaList run() {
        refuseOversizedList();
        const std::vector<std::string> objects = fetchedListObjects(list);
        if (objects.size() > deltaRowLimit)
            throw invalidList(groupedThousands(objects.size()) + " entries, more than " +
                              groupedThousands(deltaRowLimit));
        DeltaList rows;
        for (const std::string& object : objects)
            rows.push_back(rowOf(object, rows));
        if (covered != packSize)
            throw invalidList("its entries cover " + groupedThousands(covered) + " of the pack's " +
                              groupedThousands(packSize) + " bytes");
        return rows;
    }

private:
    void refuseOversizedList() const {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(list, error);
        if (error)
            throw fileFailure("open", list);
        if (size > manifestSizeLimit)
            throw invalidList("larger than " + groupedThousands(manifestSizeLimit) + " bytes");
    }

    DeltaRow rowOf(const std::string& object, const DeltaList& before) {
        const std::size_t number = before.size() + 1;
        try {
            DeltaRow row = fieldsOf(object);
            if (row.path.empty())
                throw Failure("the path is empty");
            // The configuration is the player's and is never rebuilt from a base.
            if (!judge.destinationOf(row.path))
                throw Failure("the installation's configuration is never patched");
            judgeOrder(row, before);
            judgeRange(row);
            covered += row.length;
            return row;
        } catch (const Failure& failure) {
            // Whatever the row lacks, the release that lists it is damaged.
            throw Failure("Invalid entry " + std::to_string(number) + " of " + name + ": " +
                              failure.what(),
                          FailureKind::damagedRelease);
        }
    }

    static DeltaRow fieldsOf(const std::string& object) {
        DeltaRow row;
        row.path = readStringField(object, "path");
        row.kind = statedKind(object);
        if (row.kind == DeltaKind::Patch)
            row.base = statedContent(object, "baseSize", "baseSha256");
        else if (hasField(object, "baseSize") || hasField(object, "baseSha256"))
            throw Failure("a file carried whole has no base");
        row.result = statedContent(object, "size", "sha256");
        row.offset = readUnsignedField(object, "offset");
        row.length = readUnsignedField(object, "length");
        return row;
    }

    static void judgeOrder(const DeltaRow& row, const DeltaList& before) {
        if (!before.empty() && !(before.back().path < row.path))
            throw Failure("listed after " + before.back().path +
                          "; the list names each path once, sorted byte by byte");
    }

    // The rows lie back to back from the pack's first byte, and an empty file has no bytes.
    void judgeRange(const DeltaRow& row) const {
        if (row.offset != covered)
            throw Failure("it begins at byte " + groupedThousands(row.offset) +
                          " of the pack, not at " + groupedThousands(covered) +
                          ", where the entry before it ends");
        if (row.length > packSize - covered)
            throw Failure("it ends past the pack's " + groupedThousands(packSize) + " bytes");
        if ((row.result.size == 0) != (row.length == 0))
            throw Failure(row.length == 0 ? "a file of some bytes has none in the pack"
                                          : "an empty file has bytes in the pack");
    }

    Failure invalidList(const std::string& what) const {
        return Failure("Invalid delta list " + name + ": " + what, FailureKind::damagedRelease);
    }

    const fs::path& list;
    std::string name;
    std::uint64_t packSize;
    IndexedFileJudge judge;
    std::uint64_t covered = 0;
};

} // namespace

std::string deltaListText(const DeltaList& list) {
    std::string text = "[";
    for (const DeltaRow& row : list)
        text += (text.size() > 1 ? "," : "") + rowText(row);
    return text + "]";
}

DeltaList readDeltaList(const fs::path& list, std::uint64_t packSize, const fs::path& installRoot) {
    return ListReader(list, packSize, installRoot).run();
}

} // namespace zorva
