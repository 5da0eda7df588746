#pragma once
// A published release brought into a scratch folder as a client fetches it, so that the
// release tool checks what the server really serves.

#include "common.h"

#include <map>
#include <string>

namespace zorva {

// Whether an address is one the tool fetches from rather than a folder on this machine.
bool isReleaseUrl(const std::string& text);

// What could not be fetched, by published name, with the download's failure.
using NotServed = std::map<std::string, std::string>;

// Fetches the three manifests and their signatures from `baseUrl` (the base the client
// appends each name to) into `folder`, the content index and its signature when the server
// serves the index, then the modpak files the list names: all of them, or
// with `onlyUnstated` only those that state no SHA-256. Names that would land outside the
// folder are not fetched. Nothing throws for a file that is not served: it is left out and
// told in the result.
NotServed downloadRelease(const std::string& baseUrl, const fs::path& folder, bool onlyUnstated);

} // namespace zorva
