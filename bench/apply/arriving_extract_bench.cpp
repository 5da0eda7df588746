// A prototype of unpacking while the archive downloads, for scripts/bench_arriving.sh to time
// beside curl and bsdtar: the download is another process (curl -o PART), this one follows the
// part file's size, and fetches what lies far ahead of it with range requests of its own.
//   list ARCHIVE LIST           writes the archive's block list, as the release would state it
//   unpack LIST SIZE PART URL DEST
//                               unpacks the archive of SIZE bytes arriving in PART from URL
//                               into DEST
//   check ARCHIVE               the cost of checking the archive's blocks, per block size
#include "extract.h"
#include "manifest.h"
#include "trust.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using namespace zorva;
using Clock = std::chrono::steady_clock;

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct RangeBody {
    std::string bytes;
    std::size_t wanted = 0;
};

std::size_t takeRange(char* data, std::size_t, std::size_t count, void* target) {
    auto& body = *static_cast<RangeBody*>(target);
    body.bytes.append(data, std::min(count, body.wanted - body.bytes.size()));
    return count;
}

std::atomic<std::uint64_t> fetchedBytes{0};
std::atomic<int> fetches{0};

std::string fetchRange(const std::string& url, std::uint64_t offset, std::size_t size) {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    const std::string range = std::to_string(offset) + "-" + std::to_string(offset + size - 1);
    RangeBody body{{}, size};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, takeRange);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(curl.get()) != CURLE_OK ||
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 206)
        throw Failure("the range request " + range + " failed");
    fetchedBytes += body.bytes.size();
    ++fetches;
    return body.bytes;
}

std::uint64_t sizeOf(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

int writeList(const fs::path& archive, const fs::path& list) {
    const BlockList blocks{sizeOf(archive), publishedBlockSize,
                           blockDigestsOf(archive, publishedBlockSize)};
    writeWholeFile(list, blockListText(blocks));
    return 0;
}

// curl writes what it receives as it comes, so the part file's size is what has arrived.
int unpack(const fs::path& listFile, std::uint64_t statedSize, const fs::path& part,
           const std::string& url, const fs::path& destination) {
    const BlockList list = parseBlockList(listFile, statedSize);
    PartFileArrival arrival(part, [&url](std::uint64_t offset, std::size_t size) {
        return fetchRange(url, offset, size);
    });
    std::atomic<bool> done{false};
    std::thread follower([&] {
        while (!done) {
            arrival.arrivedUpTo(sizeOf(part));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int status = 0;
    try {
        const ArrivingArchive arriving{part.parent_path() / part.stem(), "Modpak", list, arrival};
        (void)extractArrivingArchive(arriving, destination);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        status = 1;
    }
    done = true;
    follower.join();
    std::fprintf(stderr, "range requests: %d, %llu bytes\n", fetches.load(),
                 static_cast<unsigned long long>(fetchedBytes.load()));
    return status;
}

// One thread's SHA-256 over the whole archive, in memory, block by block.
int check(const fs::path& archive) {
    const std::string bytes = readWholeFile(archive);
    std::printf("block size | check MB/s | CPU s per GiB | list bytes per GiB | "
                "a block at 20 MB/s\n");
    for (std::uint64_t size = smallestBlockSize; size <= largestBlockSize; size *= 4) {
        const Clock::time_point start = Clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += size)
            (void)sha256Hex(bytes.data() + at, std::min<std::size_t>(size, bytes.size() - at));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double perSecond = static_cast<double>(bytes.size()) / seconds;
        const std::uint64_t gibibyte = std::uint64_t{1} << 30;
        const BlockList gibibyteList{
            gibibyte, size,
            std::vector<std::string>(blockCountOf(gibibyte, size), std::string(64, '0'))};
        std::printf("%7llu KiB | %10.0f | %13.3f | %18zu | %6.1f ms\n",
                    static_cast<unsigned long long>(size >> 10), perSecond / 1e6,
                    static_cast<double>(gibibyte) / perSecond, blockListText(gibibyteList).size(),
                    static_cast<double>(size) / 20e6 * 1e3);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    prepareNarrowTextConversions();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    try {
        if (argc == 4 && std::strcmp(argv[1], "list") == 0)
            return writeList(argv[2], argv[3]);
        if (argc == 7 && std::strcmp(argv[1], "unpack") == 0)
            return unpack(argv[2], std::stoull(argv[3]), argv[4], argv[5], argv[6]);
        if (argc == 3 && std::strcmp(argv[1], "check") == 0)
            return check(argv[2]);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::fprintf(stderr, "usage: arriving_extract_bench list ARCHIVE LIST | unpack LIST SIZE "
                         "PART URL DEST | check ARCHIVE\n");
    return 2;
}
