// Fetch dispatch: a source directory, when given, stands in for the server, so a release
// can be tried before it is published.
#include "fetch.h"
#include "content_check.h"
#include "part_file.h"

#include <array>
#include <cstdint>
#include <system_error>
#include <utility>

namespace zorva {

namespace {

// Anything that exists passes, a directory included; the copy then tells what is wrong.
void requireSource(const fs::path& source) {
    if (!pathExists(source))
        throw Failure("Local source file not found: " + messagePath(source));
}

// The source directory may be the installation root itself (or lead there through a
// link); removing the destination would then delete the very file to be copied.
bool isSameFile(const fs::path& source, const fs::path& destination) {
    std::error_code ignored;
    return fs::equivalent(source, destination, ignored);
}

void copyFromSource(const fs::path& source, const fs::path& destination) {
    requireSource(source);
    if (isSameFile(source, destination))
        return;
    removeQuietly(destination);
    std::error_code error;
    (void)fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error)
        throw fileSystemFailure("copy_file", error, {source, destination});
}

std::uint64_t sizeOf(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

// A copy is told as a download is, so the bar follows its bytes too; it ends in moments, so
// it is not abandoned when the answer says so.
void tellProgress(const FetchRules& rules, std::uint64_t copied, std::uint64_t total) {
    if (rules.progress)
        (void)rules.progress(copied, total);
}

// Feeds the check with the file's bytes, copying them to `copy` when one is given, and tells
// each chunk. Throws "Unable to open file: <source>" or "Unable to write file: <part>".
void streamThroughCheck(const fs::path& source, ContentCheck& check, std::FILE* copy,
                        const fs::path& part, const FetchRules& rules) {
    const FileOwner in = openNativeFile(source, "rb");
    if (!in)
        throw fileFailure("open", source);
    const std::uint64_t total = sizeOf(source);
    std::uint64_t copied = 0;
    std::array<char, std::size_t{256} * 1024> buffer{};
    for (;;) {
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (count == 0 || !check.take(buffer.data(), count))
            break;
        if (copy && std::fwrite(buffer.data(), 1, count, copy) != count)
            throw unwritableFile(part);
        copied += count;
        tellProgress(rules, copied, total);
    }
    if (std::ferror(in.get()))
        throw fileFailure("open", source);
}

// A checked copy goes through the part file, as a download does, so the checked bytes are
// the bytes put in place and a file that fails the check never replaces the destination.
void copyChecked(const fs::path& source, const fs::path& destination, const FetchRules& rules) {
    ContentCheck check(*rules.expected);
    if (isSameFile(source, destination)) {
        streamThroughCheck(source, check, nullptr, destination, rules);
        check.requireMatch();
        return;
    }
    const fs::path part = partFileOf(destination);
    FileOwner out = openPartFile(part);
    if (!out)
        throw fileFailure("create", part);
    try {
        streamThroughCheck(source, check, out.get(), part, rules);
        if (!closeFile(std::move(out)))
            throw unwritableFile(part);
        check.requireMatch();
    } catch (const Failure&) {
        out.reset();
        removeQuietly(part);
        throw;
    }
    putInPlace(part, destination);
}

} // namespace

void fetchFile(const Downloader& downloader, const std::optional<fs::path>& sourceDir,
               const std::string& url, const fs::path& destination, const FetchRules& rules) {
    if (!sourceDir) {
        downloader.downloadFile(url, destination, rules);
        return;
    }
    const fs::path source = *sourceDir / destination.filename();
    if (!rules.expected) {
        // One call of the system's copy, whose failures are told as they are; its bytes are
        // told once it is done.
        copyFromSource(source, destination);
        const std::uint64_t size = sizeOf(destination);
        tellProgress(rules, size, size);
        return;
    }
    requireSource(source);
    copyChecked(source, destination, rules);
}

} // namespace zorva
