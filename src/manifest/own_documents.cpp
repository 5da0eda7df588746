// The files at the top of the installation root that belong to the updater itself.
#include "manifest.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace zorva {
namespace {

// The name the run log's older part takes when it is rotated.
const char* const rotatedRunLogName = "zorvaupdater.log.1";

// A name as Windows would resolve it: without trailing dots and spaces, in lower case.
std::string comparable(const std::string& name) {
    std::string form = name.substr(0, name.find_last_not_of(". ") + 1);
    std::transform(form.begin(), form.end(), form.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return form;
}

bool isNamed(const std::string& name, std::string_view document, std::string_view suffix = "") {
    std::string expected(document);
    expected += suffix;
    return comparable(name) == expected;
}

} // namespace

bool isOwnDocumentName(const std::string& name) {
    for (const char* fetched :
         {remoteConfigName, fileManifestName, remoteModListName, updaterDocumentName}) {
        const std::string signature = std::string(fetched) + signatureSuffix;
        if (isNamed(name, fetched) || isNamed(name, fetched, ".part") || isNamed(name, signature) ||
            isNamed(name, signature, ".part"))
            return true;
    }
    for (const char* written : {localModStateName, serialRecordName})
        if (isNamed(name, written) || isNamed(name, written, ".tmp"))
            return true;
    return isNamed(name, localConfigName, ".tmp") || isNamed(name, lockName) ||
           isNamed(name, trustedKeyName) || isNamed(name, earlyDownloadFolderName) ||
           isNamed(name, runLogName) || isNamed(name, rotatedRunLogName);
}

bool isLocalConfigName(const std::string& name) { return isNamed(name, localConfigName); }

} // namespace zorva
