// The manifest documents: what is accepted on reading, the exact bytes written, and
// the loading of the local configuration.
#include "field_reader.h"
#include "local_config.h"
#include "manifest.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorva {
namespace {

using test::TempDir;

using Entries = std::vector<std::pair<std::int32_t, std::string>>;

// Keeps only number and name, in list order, so that lists compare with ==. A difference in size
// or digest does not show in such a comparison.
Entries entriesOf(const std::vector<ModPakEntry>& list) {
    Entries entries;
    for (const ModPakEntry& entry : list)
        entries.emplace_back(entry.modPakNum, entry.name);
    return entries;
}

// Gives no origin, so the text is read as the local record is: what is cut short gives fewer
// entries and no failure.
Entries readModPaks(const std::string& document) {
    TempDir dir;
    test::writeFile(dir / "list.json", document);
    return entriesOf(parseModPakList(dir / "list.json"));
}

std::string modPakListFailure(const std::string& document) {
    return test::failureText([&] { (void)readModPaks(document); });
}

TEST(ParseConfigDocument, ReadsTheThreeKeysAnywhereInTheDocument) {
    TempDir dir;
    // The keys stand in another order than the fields are checked in, with spaces and line breaks
    // around the colons and an unknown nested object before them. The document holds two
    // backslashes in the value of os, which decode to one.
    test::writeFile(dir / "config.json",
                    "{\n  \"extra\": {\"deep\": [1, 2]},\n  \"url\" :\n \"http://127.0.0.1/x/\",\n"
                    "  \"zorvaVersion\": 2.5,\r\n  \"os\":\"win\\\\64\"\n}\n");
    const LocalConfig config = parseConfigDocument(dir / "config.json");
    EXPECT_EQ(config.os, "win\\64");
    EXPECT_EQ(config.url, "http://127.0.0.1/x/");
    // 2.5 has an exact binary form, so comparing with == is sound here.
    EXPECT_EQ(config.zorvaVersion, 2.5);
}

TEST(ParseConfigDocument, ReportsTheFirstMissingFieldOfOsUrlVersion) {
    struct Case {
        std::string document;
        std::string message;
    };
    // The fields are asked for in the order os, url, zorvaVersion, and the first one missing ends
    // the reading. The second document lacks both os and url, yet only os is named. A key in
    // capitals or a version in quotes counts as missing.
    const std::vector<Case> cases = {
        {"{}", "Missing string field: os"},
        {R"({"zorvaVersion":3})", "Missing string field: os"},
        {R"({"OS":"w","url":"u","zorvaVersion":3})", "Missing string field: os"},
        {R"({"os":"w","zorvaVersion":3})", "Missing string field: url"},
        {R"({"os":"w","url":"u"})", "Missing numeric field: zorvaVersion"},
        {R"({"os":"w","url":"u","zorvaVersion":"3"})", "Missing numeric field: zorvaVersion"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        test::writeFile(dir / "config.json", c.document);
        EXPECT_EQ(test::failureText([&] { (void)parseConfigDocument(dir / "config.json"); }),
                  c.message);
    }
}

TEST(ParseFileManifest, ReadsEveryObjectInOrder) {
    TempDir dir;
    // The first object also has a filename key, which must not be taken for name. The second has
    // its keys in another order and a negative number, which is accepted.
    test::writeFile(dir / "files.json",
                    R"([{"modPakNum":2,"name":"maps\\old","isDirectory":true,"filename":"x"},)"
                    "\n"
                    R"( {"isDirectory":false,"name":"a.txt","modPakNum":-1}])");
    const FileManifest files = parseFileManifest(dir / "files.json");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].modPakNum, 2);
    EXPECT_EQ(files[0].name, "maps\\old");
    EXPECT_TRUE(files[0].isDirectory);
    EXPECT_EQ(files[1].modPakNum, -1);
    EXPECT_EQ(files[1].name, "a.txt");
    EXPECT_FALSE(files[1].isDirectory);
}

TEST(ParseFileManifest, AnObjectWithoutABooleanFailsTheWholeDocument) {
    TempDir dir;
    // A number, a quoted word and a capitalised word are not booleans. The first object is
    // complete each time, so the failure shows that no partial manifest is returned.
    for (const std::string value : {"1", "\"true\"", "True"}) {
        SCOPED_TRACE(value);
        test::writeFile(dir / "files.json", R"([{"modPakNum":1,"name":"a","isDirectory":false},)"
                                            R"({"modPakNum":1,"name":"b","isDirectory":)" +
                                                value + "}]");
        EXPECT_EQ(test::failureText([&] { (void)parseFileManifest(dir / "files.json"); }),
                  "Missing boolean field: isDirectory");
    }
}

TEST(ParseModPakList, AcceptsEveryArrangementOfObjects) {
    const Entries one = {{1, "a.7z"}};
    // An empty document and an empty array both mean no modpaks.
    EXPECT_EQ(readModPaks(""), Entries{});
    EXPECT_EQ(readModPaks("[]"), Entries{});
    // The objects are found by their braces, so one without an array around it is read as well.
    EXPECT_EQ(readModPaks(R"({"modPakNum":1,"name":"a.7z"})"), one);
    // The second object never closes, so it is left out without a failure.
    EXPECT_EQ(readModPaks(R"([{"modPakNum":1,"name":"a.7z"},{"modPakNum":2,"name":"b)"), one);
    // The outer name stands before the nested one, and the first occurrence of a key is the one
    // read.
    EXPECT_EQ(readModPaks(R"([{"name":"a.7z","modPakNum":1,"x":{"name":"n"}}])"), one);
}

TEST(ParseModPakList, AnIncompleteObjectFailsTheWholeDocument) {
    EXPECT_EQ(modPakListFailure(R"([{"modPakNum":1,"name":"a"},{"modPakNum":2}])"),
              "Missing string field: name");
    // A number in quotes does not have the integer form, so the field counts as missing.
    EXPECT_EQ(modPakListFailure(R"([{"modPakNum":"1","name":"a"}])"),
              "Missing integer field: modPakNum");
    // The digits do have the integer form but are one above 2147483647, so it is the conversion
    // that fails and not the search for the field.
    EXPECT_EQ(modPakListFailure(R"([{"modPakNum":2147483648,"name":"a"}])"),
              "stoi argument out of range");
}

TEST(WriteModPakList, WritesTheExactBytesAndReadsBack) {
    TempDir dir;
    const fs::path path = dir / localModStateName;
    // An empty list is still written as a document, so that reading it back gives an empty list.
    writeModPakList(path, {});
    EXPECT_EQ(test::readFile(path), "[]");
    writeModPakList(path, {{1, ""}, {2, ""}});
    EXPECT_EQ(test::readFile(path), R"([{"modPakNum":1,"name":""},{"modPakNum":2,"name":""}])");
    // The lowest int is spelled as a subtraction because 2147483648 does not fit an int literal.
    // The second name holds a real tab character.
    const std::vector<ModPakEntry> list = {{-2147483647 - 1, "a\"b\\c.7z"}, {0, "tab\there"}};
    writeModPakList(path, list);
    // The expected text is a raw string, so its \t is a backslash and a letter: the tab, the quote
    // and the backslashes are each written as an escape pair.
    EXPECT_EQ(
        test::readFile(path),
        R"([{"modPakNum":-2147483648,"name":"a\"b\\c.7z"},{"modPakNum":0,"name":"tab\there"}])");
    // Reading the bytes back undoes the escapes and keeps the lowest number.
    EXPECT_EQ(entriesOf(parseModPakList(path)), entriesOf(list));
}

TEST(WriteLocalConfig, WritesTheVersionInGeneralFormat) {
    struct Case {
        double version;
        std::string written;
    };
    // General format keeps six significant digits, drops trailing zeros and turns to an exponent
    // for large and very small values. 1234567 rounds to 1.23457e+06, 0.0001 stays as it is while
    // 0.00001 becomes 1e-05, and the rounding error of 0.1 + 0.2 disappears.
    const std::vector<Case> cases = {
        {3.0, "3"},         {3.5, "3.5"},       {-2.5, "-2.5"},    {1234567.0, "1.23457e+06"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {0.1 + 0.2, "0.3"}};
    TempDir dir;
    for (const Case& c : cases) {
        // The struct is filled in the order os, version, url, while the document is written in the
        // order version, url, os. Swapping the two strings would still compile.
        writeLocalConfig(dir / "c.json", {"", c.version, ""});
        EXPECT_EQ(test::readFile(dir / "c.json"),
                  R"({"zorvaVersion":)" + c.written + R"(,"url":"","os":""})");
    }
    // Different texts in os and url show that each lands under its own key, with its quote,
    // backslash and line feed escaped.
    writeLocalConfig(dir / "c.json", {"w\"in", 3.0, "C:\\u\n"});
    EXPECT_EQ(test::readFile(dir / "c.json"), R"({"zorvaVersion":3,"url":"C:\\u\n","os":"w\"in"})");
}

TEST(LoadLocalConfig, RewritesTheDocumentWithTheUpdatersVersion) {
    TempDir dir;
    const fs::path path = dir / localConfigName;
    // A version above, below and equal to the updater's own 3 must each end as 3.
    for (const std::string version : {"7", "2.5", "3"}) {
        SCOPED_TRACE(version);
        // The url holds an escaped quote, which has to be decoded on loading and escaped again on
        // rewriting.
        test::writeFile(
            path,
            "{ \"os\" : \"linux\",\n \"extra\": true,\n \"url\": \"http://127.0.0.1/a\\\"b/\",\n"
            " \"zorvaVersion\": " +
                version + " }\n");
        // The returned configuration carries the updater's version, not the one found in the
        // document.
        const LocalConfig config = loadLocalConfig(dir.path());
        EXPECT_EQ(config.zorvaVersion, 3.0);
        EXPECT_EQ(config.os, "linux");
        EXPECT_EQ(config.url, "http://127.0.0.1/a\"b/");
        // The rewrite has a fixed key order and no spaces, and drops the unknown key.
        const std::string rewritten =
            R"({"zorvaVersion":3,"url":"http://127.0.0.1/a\"b/","os":"linux"})";
        EXPECT_EQ(test::readFile(path), rewritten);
        (void)loadLocalConfig(dir.path());
        // A second load starts from the rewritten text and must give the same bytes, so repeated
        // starts neither change the document nor escape the url twice.
        EXPECT_EQ(test::readFile(path), rewritten);
    }
}

// The player's cap on the downloads stays through the rewrite: a string as its value, a value
// of another form as it was written, for the run to refuse rather than to drop unseen.
TEST(LoadLocalConfig, KeepsTheRateLimitAPlayerSet) {
    const std::string start = R"({"zorvaVersion":3,"url":"u","os":"linux","limitRate":)";
    const struct {
        std::string limitRate; // as the document spells it
        std::optional<std::string> read;
        std::optional<std::string> ofAnotherForm;
        std::string rewritten;
    } cases[] = {
        {R"("2M")", "2M", std::nullopt, start + R"("2M"})"},
        {R"( "a\"b" )", "a\"b", std::nullopt, start + R"("a\"b"})"},
        {"2097152", std::nullopt, "2097152", start + "2097152}"},
        {"true", std::nullopt, "true", start + "true}"},
        {"null ", std::nullopt, "null", start + "null}"},
        {R"({"a": [1, "}"]})", std::nullopt, R"({"a": [1, "}"]})", start + R"({"a": [1, "}"]}})"},
        {R"(5,"limitRate":"2M")", "2M", std::nullopt, start + R"("2M"})"},
    };
    TempDir dir;
    const fs::path path = dir / localConfigName;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limitRate);
        test::writeFile(path,
                        "{\"limitRate\":" + c.limitRate +
                            ",\"extra\":1,\"os\":\"linux\",\"url\":\"u\",\"zorvaVersion\":7}");
        for (int run = 0; run < 2; ++run) {
            const LocalConfig config = loadLocalConfig(dir.path());
            EXPECT_EQ(config.limitRate, c.read);
            EXPECT_EQ(config.limitRateOfAnotherForm, c.ofAnotherForm);
            EXPECT_EQ(test::readFile(path), c.rewritten);
        }
    }
}

TEST(LoadLocalConfig, FailuresLeaveTheDocumentUntouched) {
    TempDir dir;
    const fs::path path = dir / localConfigName;
    // Captures by reference, so one function serves while what stands at the path changes from
    // nothing to a file and then to a directory.
    const auto load = [&] { (void)loadLocalConfig(dir.path()); };
    // Nothing has been written yet, so this is the failure for a configuration that does not
    // exist.
    EXPECT_EQ(test::failureText(load),
              "Unable to find zorvaconfig.json. Is it in the same directory as zorvaupdater?");

    // The two string fields are valid and only the version, the last field checked, is missing.
    // The bytes compared below show that nothing is written before the reading has succeeded.
    const std::string withoutVersion = R"({"os":"w","url":"u"})";
    test::writeFile(path, withoutVersion);
    EXPECT_EQ(test::failureText(load), "Missing numeric field: zorvaVersion");
    EXPECT_EQ(test::readFile(path), withoutVersion);

    // The file has to go first, because a directory cannot be created where a file stands. A
    // directory exists but cannot be read as a document, so the message is about opening and not
    // about finding.
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(test::failureText(load), "Unable to open file: " + path.string());
}

TEST(EndsCutShort, TellsADocumentThatEndsInsideAnArrayObjectOrString) {
    const struct {
        std::string text;
        bool cut;
    } cases[] = {
        {"", false},
        {"[]", false},
        {R"([{"modPakNum":1,"name":"a.7z"}])", false},
        {R"({"modPakNum":1,"name":"a.7z"})", false},
        {R"([{"name":"br{ace[s"}] )", false},
        {R"([{"name":"a\"}]"}])", false},
        {"[", true},
        {R"([{"modPakNum":1,"name":"a.7z"},)", true},
        {R"([{"modPakNum":1,"name":"a.7z"})", true},
        {R"([{"modPakNum":1,"name":"a.)", true},
        {R"([{"modPakNum":1,"name":"a\"}])", true},
        {R"({"os":"","url":"","zorvaVersion":3)", true},
    };
    // The text is added to the message, since the loop alone would not tell which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(endsCutShort(c.text), c.cut) << c.text;
}

// A list cut short on its way would read as fewer modpaks, or none; the local record stays
// readable so that a damaged record never stops the updater.
TEST(ParseFetchedDocuments, RefuseADocumentCutShortButKeepTheLocalRecordReadable) {
    TempDir dir;
    const fs::path path = dir / "list.json";
    // Ends inside a key of the second object, after one complete entry.
    test::writeFile(path, R"([{"modPakNum":1,"name":"a.7z"},{"modPakNum":2,"na)");
    const std::string damaged = "Damaged document, cut short: " + path.string();
    EXPECT_EQ(test::failureText([&] { (void)parseModPakList(path, Origin::Fetched); }), damaged);
    // The objects have no isDirectory, yet the damage is what gets reported, so the check for it
    // comes before the fields are read.
    EXPECT_EQ(test::failureText([&] { (void)parseFileManifest(path, Origin::Fetched); }), damaged);
    // With the default origin the same bytes give the one entry that is complete.
    EXPECT_EQ(entriesOf(parseModPakList(path)), (Entries{{1, "a.7z"}}));
    // The three fields can be read as they stand and only the closing brace is missing, so the
    // refusal comes from the shape of the document alone.
    test::writeFile(path, R"({"os":"","url":"","zorvaVersion":3)");
    EXPECT_EQ(test::failureText([&] { (void)parseConfigDocument(path, Origin::Fetched); }),
              damaged);
    test::writeFile(path, R"({"os":"","url":"","zorvaVersion":3})");
    EXPECT_EQ(parseConfigDocument(path, Origin::Fetched).zorvaVersion, 3.0);
}

// Splitting counts braces alone: it passes over every object after a closing brace that
// closes none, and an object ended by a bracket swallows the objects after it, so a fetched
// list holding either would read as fewer entries, or none, without a failure; brackets and
// braces inside strings close nothing. The local record reads as it always has.
TEST(ParseFetchedDocuments, RefuseAListWhoseBracketsAndBracesDoNotPair) {
    const std::string a = R"({"modPakNum":1,"name":"a.7z","isDirectory":false})";
    const std::string b = R"({"modPakNum":2,"name":"b.7z","isDirectory":true})";
    const struct {
        std::string document;
        std::optional<Entries> fetched; // nothing when refused as damaged
        Entries local;
    } cases[] = {
        {"}[" + a + "]", std::nullopt, {}},
        {"[" + a + "}," + b + "]", std::nullopt, {{1, "a.7z"}}},
        {"[" + a + "," + b + "]}", std::nullopt, {{1, "a.7z"}, {2, "b.7z"}}},
        {R"([{"modPakNum":1,"name":"a.7z","isDirectory":false,"x":[}]},)" + b + "]",
         std::nullopt,
         {{1, "a.7z"}}},
        {"[" + a.substr(0, a.size() - 1) + "]," + b + "]", std::nullopt, {}},
        {"[" + a + "," + b + "}]", std::nullopt, {{1, "a.7z"}, {2, "b.7z"}}},
        {"][" + a + "]", std::nullopt, {{1, "a.7z"}}},
        {R"(["}",)" + a + "]", Entries{{1, "a.7z"}}, {{1, "a.7z"}}},
        {R"([{"modPakNum":4,"name":"d]}[7z","isDirectory":false,"x":[{"y":[]}]},)" + b + "]",
         Entries{{4, "d]}[7z"}, {2, "b.7z"}},
         {{4, "d]}[7z"}, {2, "b.7z"}}},
        {R"([{"modPakNum":3,"name":"c}\"}","isDirectory":false},)" + b + "]",
         Entries{{3, "c}\"}"}, {2, "b.7z"}},
         {{3, "c}\"}"}, {2, "b.7z"}}},
    };
    TempDir dir;
    const fs::path path = dir / "list.json";
    const std::string damaged = "Damaged document, cut short: " + path.string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        test::writeFile(path, c.document);
        if (c.fetched) {
            EXPECT_EQ(entriesOf(parseModPakList(path, Origin::Fetched)), *c.fetched);
            EXPECT_EQ(parseFileManifest(path, Origin::Fetched).size(), c.fetched->size());
        } else {
            EXPECT_EQ(test::failureText([&] { (void)parseModPakList(path, Origin::Fetched); }),
                      damaged);
            EXPECT_EQ(test::failureText([&] { (void)parseFileManifest(path, Origin::Fetched); }),
                      damaged);
        }
        EXPECT_EQ(entriesOf(parseModPakList(path)), c.local);
    }
}

// A published entry may state its modpak's size and digest; the local record is read as
// numbers and names only, whatever else it holds.
TEST(ParseModPakList, ReadsAStatedSizeAndDigestFromAPublishedList) {
    TempDir dir;
    const fs::path path = dir / "list.json";
    const std::string digest(64, 'a');
    test::writeFile(path,
                    R"([{"modPakNum":1,"name":"a.7z","size":18446744073709551615,)"
                    R"("sha256":")" +
                        std::string(32, 'A') + std::string(32, 'a') +
                        R"("},{"modPakNum":2,"name":"b.7z"},{"size":0,"modPakNum":3,"name":"c"}])");
    const std::vector<ModPakEntry> published = parseModPakList(path, Origin::Fetched);
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[0].size, 18446744073709551615u);
    EXPECT_EQ(published[0].sha256, digest);
    EXPECT_FALSE(published[1].size);
    EXPECT_FALSE(published[1].sha256);
    EXPECT_EQ(published[2].size, 0u);
    EXPECT_FALSE(published[2].sha256);
    const std::vector<ModPakEntry> local = parseModPakList(path);
    EXPECT_FALSE(local[0].size || local[0].sha256);

    const struct {
        std::string entry;
        std::string message;
    } refused[] = {
        {R"("size":-1)", "Invalid size field of modpak a.7z"},
        {R"("size":"12")", "Invalid size field of modpak a.7z"},
        {R"("size":18446744073709551616)", "Invalid size field of modpak a.7z"},
        {R"("sha256":12)", "Invalid sha256 field of modpak a.7z"},
        {R"("sha256":")" + std::string(63, 'a') + R"(")", "Invalid sha256 field of modpak a.7z"},
        {R"("sha256":")" + std::string(63, 'a') + R"(g")", "Invalid sha256 field of modpak a.7z"},
        {R"("size":1.5)", "Invalid size field of modpak a.7z"},
        {R"("size":1e9)", "Invalid size field of modpak a.7z"},
        {R"("size":12abc)", "Invalid size field of modpak a.7z"},
    };
    for (const auto& c : refused) {
        test::writeFile(path, R"([{"modPakNum":1,"name":"a.7z",)" + c.entry + "}]");
        EXPECT_EQ(test::failureText([&] { (void)parseModPakList(path, Origin::Fetched); }),
                  c.message)
            << c.entry;
        EXPECT_EQ(entriesOf(parseModPakList(path)), (Entries{{1, "a.7z"}})) << c.entry;
    }
    for (const std::string ending : {"}]", " }]", "\n}]", ",\"x\":1}]", "}\n]"}) {
        test::writeFile(path, R"([{"modPakNum":1,"name":"a.7z","size":12)" + ending);
        EXPECT_EQ(parseModPakList(path, Origin::Fetched).at(0).size, 12u) << ending;
    }
}

TEST(OwnDocumentNames, AreTheUpdatersFilesAsWindowsWouldNameThem) {
    for (const std::string name :
         {"zorvaconfigremote.json", "zorvafile.json", "zorvamodremote1.json", "zorvamodlocal.json",
          "zorvamodlocal.json.tmp", "zorvaconfig.json.tmp", "zorvafile.json.part",
          "zorvaupdater.lock", "ZorvaModLocal.JSON", "zorvafile.json.", "zorvafile.json . ",
          "zorvaupdater.json", "zorvaupdater.json.part", "zorvaupdater.json.minisig",
          "ZorvaUpdater.json.minisig.part"})
        EXPECT_TRUE(isOwnDocumentName(name)) << name;
    for (const std::string name :
         {"zorvaconfig.json", "zorvamodlocal.json.part", "zorvafile.jso", "xzorvafile.json",
          "zorvafile.json.bak", "", ".", "zorvaupdater.json.bak"})
        EXPECT_FALSE(isOwnDocumentName(name)) << name;
    EXPECT_TRUE(isLocalConfigName("ZORVACONFIG.JSON."));
    EXPECT_FALSE(isLocalConfigName("zorvaconfig.json.tmp"));
}

} // namespace
} // namespace zorva
