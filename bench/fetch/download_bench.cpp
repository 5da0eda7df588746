// One download with the updater's downloader, so that a runner can time it and take its
// peak memory side by side with the curl tool on the same file.
#include "fetch.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fetch_download_bench URL DESTINATION\n";
        return 2;
    }
    try {
        const zorva::Downloader downloader;
        downloader.downloadFile(argv[1], zorva::pathFromNarrow(argv[2]));
    } catch (const zorva::Failure& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    return 0;
}
