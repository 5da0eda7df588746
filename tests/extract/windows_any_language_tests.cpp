// Names in any language, and paths past 260 characters, on Windows: an installation root and
// archive entries named in Cyrillic, Greek, Japanese, Chinese and accented Latin are unpacked
// and removed under their own names. This program runs with UTF-8 as its active code page,
// as the updater does, so names outside the system's legacy code page reach the disk.
#include "apply.h"
#include "extract.h"
#include "test_archives.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace zorva::test {
namespace {

struct NamedEntry {
    std::string published; // as the archive and the file list carry it
    fs::path onDisk;       // where it must land, below the root
    std::string data;
};

std::vector<NamedEntry> namesInManyLanguages() {
    return {
        {"данные/файл.txt", fs::path(L"данные") / L"файл.txt", "ru"},
        {"Ελληνικά.txt", fs::path(L"Ελληνικά.txt"), "el"},
        {"ゲーム/セーブ.dat", fs::path(L"ゲーム") / L"セーブ.dat", "ja"},
        {"游戏数据.pak", fs::path(L"游戏数据.pak"), "zh"},
        {"café/naïve Ünïcödé.txt", fs::path(L"café") / L"naïve Ünïcödé.txt", "fr"},
    };
}

// Made by the 7-Zip tool from files staged under their names, so that no conversion of this
// program's stands between a name and the archive.
void writeArchiveOf(const fs::path& archive, const std::vector<NamedEntry>& entries,
                    const fs::path& staging) {
    for (const NamedEntry& entry : entries)
        writeFile(staging / entry.onDisk, entry.data);
    (void)run7zz({"a", archive.string(), "."}, staging);
}

class AnyLanguage : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)); }
    TempDir temp;
    fs::path archive = temp / "modpak.7z";
};

TEST_F(AnyLanguage, EntriesLandUnderTheirOwnNamesInARootNamedInAnyLanguage) {
    const fs::path root = temp.path() / L"Игры Παιχνίδια ゲーム 游戏 Jeux é";
    const std::vector<NamedEntry> entries = namesInManyLanguages();
    writeArchiveOf(archive, entries, temp / "staging");
    const std::vector<fs::path> written = extractArchive(archive, root);
    EXPECT_EQ(written.size(), entries.size());
    for (const NamedEntry& entry : entries) {
        SCOPED_TRACE(entry.data);
        EXPECT_EQ(readFile(root / entry.onDisk), entry.data);
    }
    UpdatePlan plan;
    for (const NamedEntry& entry : entries)
        plan.fileEntries.push_back({1, entry.published, false});
    removeModPakFiles(plan, root, 1);
    for (const NamedEntry& entry : entries)
        EXPECT_FALSE(fs::exists(root / entry.onDisk)) << entry.data;
}

// The system's old limit of 260 characters counts the whole path.
TEST_F(AnyLanguage, PathsPastTwoHundredSixtyCharactersAreWritten) {
    const fs::path root = temp.path() / std::wstring(120, L'r') / std::wstring(60, L'я');
    const std::string deep = std::string(50, 'd') + "/" + std::string(40, 'e') + "/файл.txt";
    const fs::path placed = root / pathFromPublishedName(deep);
    ASSERT_GT(placed.native().size(), 260U);
    writeArchiveOf(archive, {{deep, pathFromPublishedName(deep), "deep"}}, temp / "staging");
    (void)extractArchive(archive, root);
    EXPECT_EQ(readFile(placed), "deep");
}

} // namespace
} // namespace zorva::test
