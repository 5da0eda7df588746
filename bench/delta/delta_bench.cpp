// Makes the patch of one file against its base into a pack with its list beside it, or
// rebuilds the file from them, so that a script can time either beside another tool. A
// rebuild also tells the decoder's memory and the most anonymous memory the process held
// while it ran (what it holds beyond the mapped and cached files), sampled every millisecond.
#include "delta.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The process's anonymous resident memory in KiB, from the system's account of it.
long anonymousKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stol(line.substr(8));
    return -1;
}

// Samples the anonymous memory while `work` runs; returns the most seen.
template <typename Work>
long peakAnonymousKib(Work work) {
    std::atomic<bool> done{false};
    long sampled = anonymousKib();
    std::thread sampler([&] {
        while (!done) {
            sampled = std::max(sampled, anonymousKib());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max(sampled, anonymousKib());
}

int make(const zorva::fs::path& base, const zorva::fs::path& target, const zorva::fs::path& pack) {
    zorva::DeltaPackWriter writer(pack);
    (void)writer.addPatch(target.filename().string(), base, target);
    const zorva::DeltaList rows = writer.finish();
    std::ofstream(pack.string() + ".json", std::ios::binary) << zorva::deltaListText(rows);
    std::printf("pack %llu bytes\n", static_cast<unsigned long long>(rows.front().length));
    return 0;
}

int apply(const zorva::fs::path& base, const zorva::fs::path& pack, const zorva::fs::path& result) {
    const zorva::fs::path list = pack.string() + ".json";
    const zorva::DeltaList rows =
        zorva::readDeltaList(list, zorva::fs::file_size(pack), result.parent_path());
    zorva::RebuildUse use;
    const long peak =
        peakAnonymousKib([&] { use = zorva::rebuildFile(rows.front(), pack, base, result); });
    std::printf("decoder %zu KiB, anonymous memory at most %ld KiB\n", use.decoderBytes >> 10,
                peak);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "make") != 0 && std::strcmp(argv[1], "apply") != 0)) {
        std::fprintf(stderr, "usage: delta_patch_bench make BASE TARGET PACK\n"
                             "       delta_patch_bench apply BASE PACK RESULT\n");
        return 2;
    }
    try {
        return std::strcmp(argv[1], "make") == 0 ? make(argv[2], argv[3], argv[4])
                                                 : apply(argv[2], argv[3], argv[4]);
    } catch (const zorva::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
