// Unpacks one archive with the updater's extraction, so that a script can time it and
// its peak memory beside another extractor.
#include "apply.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: apply_extract_bench ARCHIVE DESTINATION\n");
        return 2;
    }
    zorva::prepareNarrowTextConversions();
    try {
        zorva::extractArchive(zorva::pathFromNarrow(argv[1]), zorva::pathFromNarrow(argv[2]));
    } catch (const zorva::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
