// How long reading the file list takes at the size of a large release: 100,000 entries.
#include "manifest.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds the JSON text in memory, one object per entry. The four backslashes in the source leave
// two in the document, which JSON reads as one. Entry 210 gets modPakNum 10 and, as a multiple of
// ten, isDirectory true.
std::string fileListDocument(int entries) {
    std::string document = "[";
    for (int i = 0; i < entries; ++i) {
        if (i > 0)
            document += ",\n";
        document += "{\"modPakNum\":" + std::to_string(i % 200) +
                    ",\"name\":\"data\\\\maps\\\\region" + std::to_string(i) +
                    ".dat\",\"isDirectory\":" + (i % 10 == 0 ? "true" : "false") + "}";
    }
    return document + "]";
}

// The document lives in a fresh directory under the system's temporary directory.
class FileListFixture {
public:
    // The entry count is part of the directory's name, so the 1000 and 100000 runs don't share a
    // file.
    explicit FileListFixture(int entries)
        : directory(fs::temp_directory_path() / ("zorva_bench_" + std::to_string(entries))) {
        fs::create_directories(directory);
        zorva::writeWholeFile(path(), fileListDocument(entries));
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~FileListFixture() {
        std::error_code ignored;
        (void)fs::remove_all(directory, ignored);
    }
    // A copy's destructor would delete the directory while the original still needs it.
    FileListFixture(const FileListFixture&) = delete;
    FileListFixture& operator=(const FileListFixture&) = delete;
    fs::path path() const { return directory / zorva::fileManifestName; }

private:
    fs::path directory;
};

void parseFileManifestOf(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    // Written before the loop, so generating the document isn't timed.
    const FileListFixture fixture(entries);
    std::size_t read = 0;
    for ([[maybe_unused]] auto _ : state) {
        const zorva::FileManifest files = zorva::parseFileManifest(fixture.path());
        read = files.size();
        benchmark::DoNotOptimize(files.data());
    }
    // Compared after the loop, outside the timing; only the last iteration's count is checked.
    if (read != static_cast<std::size_t>(entries))
        state.SkipWithError("the file list did not read back whole");
    state.SetItemsProcessed(state.iterations() * entries);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(fixture.path())));
}

} // namespace

BENCHMARK(parseFileManifestOf)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
