// Checks a folder against a content index with the updater's check, so that a script can time
// it and its peak memory beside the system's sha256sum. Every modpak the index names counts as
// applied.
#include "verify.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: verify_check_bench ROOT INDEX\n");
        return 2;
    }
    zorva::prepareNarrowTextConversions();
    try {
        const zorva::ContentIndex index = zorva::parseContentIndex(zorva::pathFromNarrow(argv[2]));
        std::set<std::int32_t> applied;
        for (const zorva::IndexedFile& file : index)
            applied.insert(file.modPakNum);
        const zorva::CheckResult result =
            zorva::checkInstallation(zorva::pathFromNarrow(argv[1]), index, applied);
        for (const zorva::Finding& finding : result.findings)
            std::cout << zorva::findingText(finding) << '\n';
        std::cout << zorva::checkTotalsText(result.totals) << '\n';
        return result.findings.empty() ? 0 : 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
}
