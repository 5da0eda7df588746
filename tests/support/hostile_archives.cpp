/*
 * Builds pairs of archive entries and the exact error text expected when they are extracted. Both
 * halves are functions of a Layout, because absolute names and reported paths depend on where its
 * temporary directory lies; prepare, items and failure must therefore be given the same Layout.
 * Its constructor lays out the disk, a case's prepare adds links where it has one, and beside()
 * shows afterwards whether anything outside the destination appeared.
 */
#include "hostile_archives.h"

namespace zorva::test {
namespace {

using Items = std::vector<ArchiveItem>;
using Kind = ArchiveItem::Kind;

// For refusals that quote an entry's name or a link's target; with notPlain and "fifo" it gives
// "Blocked archive entry that is not a file, directory or link: fifo".
std::string refused(const std::string& why, const std::string& name) {
    return "Blocked archive entry " + why + ": " + name;
}
// These strings are built at run time, so rootOwnFilesOrNotPlain() must not be called while
// another source file's globals are still being initialised.
const std::string itself = "that would change the destination itself";
const std::string notPlain = "that is not a file, directory or link";
const std::string own = "that would replace one of the updater's own files";
const std::string control = "with a control character in its name";

} // namespace

// The member initialisers have already run in declaration order, so canary and destination hold
// their paths here.
Layout::Layout() {
    writeFile(canary, "canary");
    fs::create_directories(destination);
}

std::vector<std::string> Layout::beside() const {
    std::vector<std::string> found;
    // The slash in "root/" matters: a stray "root2/x" does not match it and is still reported,
    // while "root/x" is dropped.
    for (const std::string& entry : treeOf(parent))
        if (entry != "root <dir>" && entry.rfind("root/", 0) != 0)
            found.push_back(entry);
    return found;
}

// Takes a full path for a file entry, but a link's target just as the archive spells it, such as
// "..".
std::string blocked(const std::string& where) {
    return "Blocked archive entry outside destination: " + where;
}

// Expected paths keep their dots, since at() joins without resolving them, and a backslash counts
// as a separator. The sibling case catches a bare prefix comparison: ".../root2/x" begins with
// ".../root" yet lies outside it.
std::vector<Case> climbingNames() {
    return {
        {"../x", [](const Layout&) { return Items{fileItem("../x", "evil")}; },
         [](const Layout& l) { return blocked(l.at("../x")); }},
        {"..\\x", [](const Layout&) { return Items{fileItem("..\\x", "evil")}; },
         [](const Layout& l) { return blocked(l.at("../x")); }},
        {"..\\canary.txt after a good entry",
         [](const Layout&) {
             // The good entry comes first, so the check has to hold for later entries too.
             return Items{fileItem("good", "g"), fileItem("..\\canary.txt", "evil")};
         },
         [](const Layout& l) { return blocked(l.at("../canary.txt")); }},
        {"sub/../x passes the check and the writer refuses it",
         [](const Layout&) { return Items{fileItem("sub/../x", "evil")}; },
         [](const Layout&) {
             // Resolved, the name is root/x, which is inside the destination, so this message has
             // another prefix and names no path.
             return std::string("Unable to write archive entry: Path contains '..'");
         }},
        {"absolute name outside",
         [](const Layout& l) { return Items{fileItem(l.canary.string(), "evil")}; },
         [](const Layout& l) { return blocked(l.canary.string()); }},
        {"sibling whose name starts with the destination's",
         [](const Layout& l) { return Items{fileItem(l.destination.string() + "2/x", "evil")}; },
         [](const Layout& l) { return blocked(l.destination.string() + "2/x"); }},
    };
}

std::vector<Case> linksLeadingOutside() {
    // The link in a/b shows the counting: three steps up from root/a/b reach parent, so
    // "../../../etc" means parent/etc, one level too far.
    return {
        {"entry beneath a link on disk that leads outside",
         [](const Layout&) { return Items{fileItem("out/canary.txt", "evil")}; },
         [](const Layout& l) { return blocked(l.at("out/canary.txt")); },
         [](const Layout& l) { fs::create_directory_symlink(l.parent, l.destination / "out"); }},
        {"entry climbing out of a folder not made yet to a link on disk that leads outside",
         [](const Layout&) { return Items{fileItem("nonexist/../out/canary.txt", "evil")}; },
         [](const Layout& l) { return blocked(l.at("nonexist/../out/canary.txt")); },
         [](const Layout& l) { fs::create_directory_symlink(l.parent, l.destination / "out"); }},
        {"entry beneath a link from the same archive that leads outside",
         [](const Layout&) {
             // The expected text names the target "..", so it is the link that must be refused,
             // before the file beneath it matters.
             return Items{linkItem("out", ".."), fileItem("out/canary.txt", "evil")};
         },
         [](const Layout&) { return blocked(".."); }},
        {"link with an absolute target",
         [](const Layout& l) { return Items{linkItem("abs", l.canary.string())}; },
         [](const Layout& l) { return blocked(l.canary.string()); }},
        {"link with an absolute target inside the destination",
         [](const Layout& l) {
             // The target is the file just extracted, inside the destination; being absolute is
             // enough for refusal.
             return Items{fileItem("f", "f"), linkItem("abs", l.at("f"))};
         },
         [](const Layout& l) { return blocked(l.at("f")); }},
        {"link climbing out from its own directory",
         [](const Layout&) { return Items{linkItem("a/b/etc", "../../../etc")}; },
         [](const Layout&) { return blocked("../../../etc"); }},
        {"link named . that would replace the destination",
         [](const Layout&) { return Items{linkItem(".", "canary.txt")}; },
         [](const Layout&) { return blocked("canary.txt"); }},
    };
}

// The destination is an installation root: an archive may fill it, but never change the
// root's own mode, never make anything but files, directories and links, and never write
// the files the updater keeps for itself there.
std::vector<Case> rootOwnFilesOrNotPlain() {
    // The item is captured by copy because the argument is a temporary, gone long before the case
    // runs.
    const auto one = [](const ArchiveItem& item) {
        return [item](const Layout&) { return Items{item}; };
    };
    const auto says = [](const std::string& why, const std::string& name) {
        return [why, name](const Layout&) { return refused(why, name); };
    };
    return {
        // The writer stores a directory's name with a final separator.
        {". read-only", one(withPermissions(directoryItem("."), 0555)), says(itself, "./")},
        {"sub/.. private", one(withPermissions(directoryItem("sub/.."), 0700)),
         says(itself, "sub/../")},
        {"directory through a link to the destination",
         [](const Layout&) {
             // The link is acceptable by itself; through it, "up/" is the destination, whose mode
             // would become 0700.
             return Items{linkItem("up", "."), withPermissions(directoryItem("up/"), 0700)};
         },
         says(itself, "up/")},
        {"pipe", one(specialItem("fifo", Kind::Fifo)), says(notPlain, "fifo")},
        {"socket", one(specialItem("socket", Kind::Socket)), says(notPlain, "socket")},
        {"character device", one(specialItem("tty", Kind::CharacterDevice)), says(notPlain, "tty")},
        {"pipe at the record", one(specialItem("zorvamodlocal.json", Kind::Fifo)),
         says(notPlain, "zorvamodlocal.json")},
        {"the record", one(fileItem("zorvamodlocal.json", "[]")), says(own, "zorvamodlocal.json")},
        {"a fetched manifest in capitals", one(fileItem("ZORVAFILE.JSON", "[]")),
         says(own, "ZORVAFILE.JSON")},
        {"the lock", one(fileItem("zorvaupdater.lock", "")), says(own, "zorvaupdater.lock")},
        {"a file in the folder where an early download waits",
         one(fileItem("zorvaupdater.next/two.7z", "evil")), says(own, "zorvaupdater.next/two.7z")},
        {"directory at the configuration's temporary", one(directoryItem("zorvaconfig.json.tmp/")),
         says(own, "zorvaconfig.json.tmp/")},
        {"file below the record's temporary", one(fileItem("zorvamodlocal.json.tmp/x", "x")),
         says(own, "zorvamodlocal.json.tmp/x")},
        {"directory at the configuration", one(directoryItem("zorvaconfig.json/")),
         says(own, "zorvaconfig.json/")},
        {"link at the configuration", one(linkItem("zorvaconfig.json", "other.json")),
         says(own, "zorvaconfig.json")},
        {"the record through a link to the destination",
         [](const Layout&) {
             // Here "in/zorvamodlocal.json" reaches the record itself, so comparing the written
             // name alone would miss it.
             return Items{linkItem("in", "."), fileItem("in/zorvamodlocal.json", "[]")};
         },
         says(own, "in/zorvamodlocal.json")},
        {"line feed in a name", one(fileItem("bad\nname", "x")), says(control, "bad\\u000aname")},
        {"tab in a link's target", one(linkItem("l", "a\tb")), says(control, "a\\u0009b")},
    };
}

} // namespace zorva::test
