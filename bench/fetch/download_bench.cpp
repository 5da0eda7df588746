// One download with the updater's downloader, so that a runner can time it and take its
// peak memory side by side with the curl tool on the same file. Given a size and a SHA-256,
// the download is checked against them as it streams, as a modpak that states them is.
#include "fetch.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::cerr << "usage: fetch_download_bench URL DESTINATION [SIZE SHA256]\n";
        return 2;
    }
    try {
        zorva::FetchRules rules;
        if (argc == 5)
            rules.expected =
                zorva::ExpectedContent{"Benchmark file", std::stoull(argv[3]), argv[4]};
        const zorva::Downloader downloader;
        downloader.downloadFile(argv[1], zorva::pathFromNarrow(argv[2]), rules);
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    return 0;
}
