// The rules of a sound signed release, judged from plain values: each breach with its
// harmless twin, and the order in which the updater meets them.
#include "trust.h"

#include "common.h"

#include <gtest/gtest.h>

#include <limits>

namespace zorva::test {
namespace {

// This is 2027-01-15T08:00:00Z, the time that the expected expiry texts are built around. It is
// passed in as a value, so the results do not depend on the machine's clock.
const std::int64_t now = 1'800'000'000;

// The name is the document's own and the file is what its statement claims to cover; keeping them
// apart lets a case make them disagree. Without an expiry the statement never runs out.
SignedDocument document(const std::string& name, const std::string& file, std::uint64_t serial,
                        std::optional<std::int64_t> expires = std::nullopt) {
    return {name, Statement{serial, expires, file}};
}

// Keeps the order of the breaches, so comparing the result checks their number, wording and
// sequence at once.
std::vector<std::string> refusalsOf(const std::vector<Breach>& breaches) {
    std::vector<std::string> refusals;
    refusals.reserve(breaches.size());
    for (const Breach& breach : breaches)
        refusals.push_back(breach.refusal);
    return refusals;
}

// Runs statementBreaches on one document at a time. The limits are tested from both sides: with 7
// seen before, serials 7 and 8 pass and 6 is refused; an expiry of now + 1 passes, while now
// itself is already too late.
TEST(ReleaseRules, OneStatementIsJudgedOnItsFileItsSerialAndItsExpiry) {
    const std::string list = "zorvamodremote1.json";
    // The case with the largest 64-bit serial catches a signed comparison, which would read that
    // number as -1 and let serial 0 pass. In "a\x01.json" the escape ends at the dot, since a dot
    // is no hexadecimal digit. The last case breaks three rules together and so shows that judging
    // goes on after the first breach.
    const struct {
        std::string what;
        SignedDocument document;
        // Empty when no serial is on record, and then even serial 0 is accepted.
        std::optional<std::uint64_t> highestSeen;
        std::vector<std::string> refusals;
    } cases[] = {
        {"sound", document(list, list, 7, now + 1), 7, {}},
        {"sound, without a record or an expiry", document(list, list, 0), std::nullopt, {}},
        {"naming no file",
         document(list, "", 7),
         7,
         {"Release refused: the statement of zorvamodremote1.json names no file"}},
        {"naming another document",
         document(list, "zorvafile.json", 7),
         7,
         {"Release refused: the statement of zorvamodremote1.json is for zorvafile.json"}},
        {"naming an unprintable name",
         document(list, "a\x01.json", 7),
         7,
         {"Release refused: the statement of zorvamodremote1.json is for " +
          printableName("a\x01.json")}},
        {"serial below the one seen before",
         document(list, list, 6),
         7,
         {"Release refused: zorvamodremote1.json has serial 6, lower than 7 seen before"}},
        {"serial above the one seen before", document(list, list, 8), 7, {}},
        {"highest serial seen of all",
         document(list, list, 0),
         std::numeric_limits<std::uint64_t>::max(),
         {"Release refused: zorvamodremote1.json has serial 0, lower than 18446744073709551615 "
          "seen before"}},
        {"expiring the second it is judged",
         document(list, list, 7, now),
         7,
         {"Release refused: the statement of zorvamodremote1.json expired at "
          "2027-01-15T08:00:00Z"}},
        {"expired long ago",
         document(list, list, 7, 0),
         std::nullopt,
         {"Release refused: the statement of zorvamodremote1.json expired at "
          "1970-01-01T00:00:00Z"}},
        {"every breach at once, in the order judged",
         document(list, "", 1, now - 1),
         2,
         {"Release refused: the statement of zorvamodremote1.json names no file",
          "Release refused: zorvamodremote1.json has serial 1, lower than 2 seen before",
          "Release refused: the statement of zorvamodremote1.json expired at "
          "2027-01-15T07:59:59Z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Breach> breaches = statementBreaches(c.document, now, c.highestSeen);
        EXPECT_EQ(refusalsOf(breaches), c.refusals);
        // The subject is the document being judged, even where its statement names another file.
        for (const Breach& breach : breaches)
            EXPECT_EQ(breach.subject, list);
    }
}

// Runs releaseBreaches on the release as a whole: the serials must agree across documents, and
// each modpak listed as lacking content is a breach of its own.
TEST(ReleaseRules, TheReleaseStatesOneSerialAndEveryModPakItsContent) {
    const std::vector<SignedDocument> alike = {
        document("zorvaconfigremote.json", "zorvaconfigremote.json", 3),
        document("zorvafile.json", "zorvafile.json", 3),
        document("zorvamodremote1.json", "zorvamodremote1.json", 3)};
    std::vector<SignedDocument> mixed = alike;
    // The serials become 3, 4 and 2, one above and one below the first. The third must be reported
    // against 3; a comparison with its neighbour would quote 4 instead.
    mixed[1].statement.serial = 4;
    mixed[2].statement.serial = 2;
    const struct {
        std::string what;
        std::vector<SignedDocument> documents;
        // Modpak names already found to lack a size and digest; the rule only reports them, in the
        // order given.
        std::vector<std::string> modPaksWithoutContent;
        std::vector<std::string> subjects;
        std::vector<std::string> refusals;
    } cases[] = {
        {"sound", alike, {}, {}, {}},
        {"nothing signed", {}, {}, {}, {}},
        {"every document against the first",
         mixed,
         {},
         {"zorvafile.json", "zorvamodremote1.json"},
         {"Release refused: zorvaconfigremote.json has serial 3, zorvafile.json 4",
          "Release refused: zorvaconfigremote.json has serial 3, zorvamodremote1.json 2"}},
        {"serials first, then modpaks in their order",
         mixed,
         {"maps.7z", "a\x01.7z"},
         {"zorvafile.json", "zorvamodremote1.json", "maps.7z", "a\x01.7z"},
         {"Release refused: zorvaconfigremote.json has serial 3, zorvafile.json 4",
          "Release refused: zorvaconfigremote.json has serial 3, zorvamodremote1.json 2",
          "Release refused: modpak maps.7z states no size and sha256",
          "Release refused: modpak " + printableName("a\x01.7z") + " states no size and sha256"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Breach> breaches = releaseBreaches(c.documents, c.modPaksWithoutContent);
        EXPECT_EQ(refusalsOf(breaches), c.refusals);
        // Subjects are compared apart from the texts because they differ for unprintable names:
        // the subject keeps the raw "a\x01.7z", while the refusal shows it through printableName.
        std::vector<std::string> subjects;
        subjects.reserve(breaches.size());
        for (const Breach& breach : breaches)
            subjects.push_back(breach.subject);
        EXPECT_EQ(subjects, c.subjects);
    }
}

} // namespace
} // namespace zorva::test
