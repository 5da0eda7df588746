#pragma once
// Hostile archives and the failure each must end in: the table the extraction tests run and
// the release check must find every one of, so the two cannot drift apart.

#include "test_archives.h"
#include "test_support.h"

#include <functional>
#include <string>
#include <vector>

namespace zorva::test {

// temp/parent/{canary.txt, root/}; the archive lies outside parent.
struct Layout {
    TempDir temp;
    fs::path parent = temp / "parent";
    fs::path destination = parent / "root";
    fs::path canary = parent / "canary.txt";
    fs::path archive = temp / "modpak.7z";

    Layout();
    std::string drive() const { return destination.root_name().string(); }
    std::string at(const std::string& relative) const { return (destination / relative).string(); }
    std::string joined(const std::string& name) const { return (destination / name).string(); }
    // Everything under parent but the destination: only the canary, whatever an archive does.
    std::vector<std::string> beside() const;
};

struct Case {
    const char* what;
    std::function<std::vector<ArchiveItem>(const Layout&)> items;
    std::function<std::string(const Layout&)> failure;    // empty: extraction succeeds
    std::function<void(const Layout&)> prepare = nullptr; // what stands on disk beforehand
    std::vector<std::string> extracted = {};              // the destination's tree after a success
};

std::string blocked(const std::string& where);

// Names that climb out of the destination or name a path outside it.
std::vector<Case> climbingNames();
// Links that lead outside, made by the archive or found on disk.
std::vector<Case> linksLeadingOutside();
// Entries for the destination itself, for the updater's own files, or not plain files,
// directories or links, and names holding control characters.
std::vector<Case> rootOwnFilesOrNotPlain();

} // namespace zorva::test
