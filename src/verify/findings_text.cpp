// What a check found, in the words the player reads.
#include "verify.h"

namespace zorva {
namespace {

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

} // namespace

std::string findingText(const Finding& finding) {
    const std::string path = printableName(finding.file.path);
    if (finding.kind == Finding::Kind::missing)
        return "Missing: " + path;
    return "Differs: " + path + kindSuffix(finding.kind);
}

std::string checkTotalsText(const CheckTotals& totals) {
    return "Checked " + groupedThousands(totals.files) + " files, " +
           groupedThousands(totals.bytes) + " bytes: " + groupedThousands(totals.missing) +
           " missing, " + groupedThousands(totals.differing) + " differing.";
}

} // namespace zorva
