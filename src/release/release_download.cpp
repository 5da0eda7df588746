// A release fetched as a client fetches it: the same downloader, the same size limits, the
// names appended to the base address as they are.
#include "release_download.h"

#include "extract.h"
#include "fetch.h"
#include "manifest.h"

namespace zorva {
namespace {

// A published name fetched to where the check reads it, when it stays inside the folder.
bool fetchable(const std::string& name, const fs::path& folder) {
    try {
        judgeModPakNameText(name, folder.lexically_normal());
        const fs::path file = folder / pathFromPublishedName(name);
        return !file.filename().empty() && landsInside(file, folder);
    } catch (const Failure&) {
        return false;
    }
}

void fetchInto(const Downloader& downloader, const std::string& url, const fs::path& folder,
               const std::string& name, const FetchRules& rules, NotServed& notServed) {
    try {
        const fs::path destination = folder / pathFromPublishedName(name);
        fs::create_directories(destination.parent_path());
        fetchFile(downloader, std::nullopt, url + name, destination, rules);
    } catch (const std::exception& failure) {
        notServed[name] = failure.what();
    }
}

// The content index is published at will: one the server does not serve is no fault, and
// its signature is fetched only beside it.
void fetchServedIndex(const Downloader& downloader, const std::string& url, const fs::path& folder,
                      NotServed& notServed) {
    NotServed optional;
    fetchInto(downloader, url, folder, contentIndexName, FetchRules{manifestSizeLimit, {}},
              optional);
    if (optional.empty())
        fetchInto(downloader, url, folder, std::string(contentIndexName) + signatureSuffix,
                  FetchRules{signatureSizeLimit, {}}, notServed);
}

} // namespace

bool isReleaseUrl(const std::string& text) {
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

NotServed downloadRelease(const std::string& baseUrl, const fs::path& folder, bool onlyUnstated) {
    const Downloader downloader;
    NotServed notServed;
    for (const char* name : publishedManifestNames) {
        fetchInto(downloader, baseUrl, folder, name, FetchRules{manifestSizeLimit, {}}, notServed);
        fetchInto(downloader, baseUrl, folder, std::string(name) + signatureSuffix,
                  FetchRules{signatureSizeLimit, {}}, notServed);
    }
    fetchServedIndex(downloader, baseUrl, folder, notServed);
    RemoteModList modPaks;
    try {
        modPaks = parseModPakList(folder / remoteModListName, Origin::Fetched);
    } catch (const Failure&) {
        return notServed; // the check reads the list again and tells what is wrong with it
    }
    for (const ModPakEntry& modPak : modPaks) {
        if ((onlyUnstated && modPak.sha256) || !fetchable(modPak.name, folder) ||
            pathExists(folder / pathFromPublishedName(modPak.name)))
            continue;
        fetchInto(downloader, baseUrl, folder, modPak.name, {}, notServed);
    }
    return notServed;
}

} // namespace zorva
