// Fetch dispatch: a source directory, when given, stands in for the server, so a release
// can be tried before it is published.
#include "fetch.h"

#include <system_error>

namespace zorva {

namespace {

// Anything that exists passes, a directory included; the copy then tells what is wrong.
void requireSource(const fs::path& source) {
    if (!pathExists(source))
        throw Failure("Local source file not found: " + narrowFromPath(source));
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
    std::error_code error;
    (void)fs::remove(destination, error);
    (void)fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
    if (error)
        throw fileSystemFailure("copy_file", error, {source, destination});
}

} // namespace

void fetchFile(const Downloader& downloader, const std::optional<fs::path>& sourceDir,
               const std::string& url, const fs::path& destination,
               std::optional<std::uintmax_t> sizeLimit) {
    if (!sourceDir) {
        downloader.downloadFile(url, destination, sizeLimit);
        return;
    }
    copyFromSource(*sourceDir / destination.filename(), destination);
}

} // namespace zorva
