// Fetch dispatch: a source directory, when given, stands in for the server, so a release
// can be tried before it is published.
#include "fetch.h"

#include <system_error>

namespace zorva {

namespace {

bool isMissing(const fs::file_status& status, const std::error_code& error) {
    return status.type() == fs::file_type::not_found ||
           error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Anything that exists passes, a directory included; the copy then tells what is wrong.
void requireSource(const fs::path& source) {
    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    if (isMissing(status, error))
        throw Failure("Local source file not found: " + narrowFromPath(source));
    if (error)
        throw fileSystemFailure("exists", error, {source});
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
               const std::string& url, const fs::path& destination) {
    if (!sourceDir) {
        downloader.downloadFile(url, destination);
        return;
    }
    copyFromSource(*sourceDir / destination.filename(), destination);
}

} // namespace zorva
