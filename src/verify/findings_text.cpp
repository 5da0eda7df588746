// What a check found, in the words the player reads.
#include "verify.h"

namespace zorva {
namespace {

// Missing and differs share the empty suffix: findingText words a missing file on its own, and a
// file of another size or hash needs no reason beside "Differs: ". The return below the switch
// also ends the function for a value outside the enum.
std::string kindSuffix(Finding::Kind kind) {
    switch (kind) {
    case Finding::Kind::directory:
        return " (a directory stands there)";
    case Finding::Kind::link:
        return " (a link stands there)";
    case Finding::Kind::special:
        return " (neither a file nor a directory stands there)";
    case Finding::Kind::unreadable:
        return " (it cannot be read)";
    case Finding::Kind::missing:
    case Finding::Kind::differs:
        break;
    }
    return "";
}

// "1 file", "2 files".
std::string counted(std::uint64_t count, const std::string& thing) {
    // Only a count of exactly 1 drops the "s", so zero reads "0 files".
    return groupedThousands(count) + " " + thing + (count == 1 ? "" : "s");
}

} // namespace

std::string findingText(const Finding& finding) {
    const std::string path = printableName(finding.file.path);
    // Missing is the one kind with its own opening word. The other five begin with "Differs: ", as
    // CheckTotals counts them together in `differing`.
    if (finding.kind == Finding::Kind::missing)
        return "Missing: " + path;
    return "Differs: " + path + kindSuffix(finding.kind);
}

std::string checkTotalsText(const CheckTotals& totals) {
    return "Checked " + counted(totals.files, "file") + ", " + counted(totals.bytes, "byte") +
           ": " + groupedThousands(totals.missing) + " missing, " +
           groupedThousands(totals.differing) + " differing.";
}

std::string repairedText(const IndexedFile& file) {
    return "Repaired: " + printableName(file.path);
}

std::string leftFileText(const LeftFile& left) {
    return "Not repaired: " + printableName(left.file.path) + " (" + left.reason + ")";
}

std::string repairTotalsText(const RepairOutcome& outcome) {
    std::string text = "Repaired " + counted(outcome.repaired.size(), "file");
    // With nothing left over the sentence ends here, so a clean repair never says "0 could not be
    // repaired".
    if (outcome.left.empty())
        return text + ".";
    return text + "; " + groupedThousands(outcome.left.size()) + " could not be repaired.";
}

} // namespace zorva
