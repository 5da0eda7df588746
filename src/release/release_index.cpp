// The content index: the release applied as a fresh client applies it, each file measured.
#include "release_index.h"
#include "fresh_client.h"
#include "release_files.h"

namespace zorva {

// Measures the files as they land in the scratch folder, not as the release folder holds them. The
// scratch folder goes when this returns, so every size and digest is taken before then.
ContentIndex contentIndexOf(const fs::path& releaseDir) {
    const TempFolder root;
    ContentIndex index;
    const FileWriters writers = applyAsAFreshClient(releaseDir, modPakListIn(releaseDir),
                                                    fileListIn(releaseDir), root.path());
    for (const auto& [path, modPakNum] : writers) {
        if (isLocalConfigName(path))
            continue;
        const FileContent content = measureFile(root.path() / pathFromPublishedName(path));
        index.push_back(IndexedFile{path, modPakNum, content.size, content.sha256});
    }
    return index;
}

// The index is complete before anything is written, so a release that fails to apply leaves an
// earlier index as it was. Run this before signRelease, which signs the bytes it finds.
ContentIndex indexRelease(const fs::path& releaseDir) {
    ContentIndex index = contentIndexOf(releaseDir);
    writeWholeFile(releaseDir / contentIndexName, contentIndexText(index));
    return index;
}

} // namespace zorva
