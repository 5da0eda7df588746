// Rebuilding files from a delta pack: what the writer makes gives the target byte for byte, in
// bounded memory, and a row that cannot be trusted is refused with nothing left behind.
#include "delta.h"
#include "delta_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorva {
namespace {

using test::randomBytes;
using test::TempDir;

// Text that compresses, as a game's scripts and tables do.
std::string records(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; text.size() < count; ++i)
        text += "record " + std::to_string(i * 7919 % 100003) + " level " + std::to_string(i % 97) +
                ";\n";
    return text.substr(0, count);
}

// The base with bytes inserted, removed and overwritten along it, so that what follows each
// change is shifted against the base.
std::string edited(const std::string& base, std::uint64_t seed) {
    std::string target = base;
    const std::size_t step = std::max<std::size_t>(base.size() / 8, 1);
    for (std::size_t at = step / 2, i = 0; at < target.size(); at += step, ++i) {
        if (i % 3 == 0)
            target.insert(at, randomBytes(1 + i * 997 % 40000, seed + i));
        else if (i % 3 == 1)
            target.erase(at, std::min<std::size_t>(1 + i * 613 % 30000, target.size() - at));
        else
            target.replace(at, 8, randomBytes(8, seed + i));
    }
    return target;
}

// Whether the text is the expected one, or begins as it does when it ends in "...".
::testing::AssertionResult matches(const std::string& text, const std::string& expected) {
    const bool prefix =
        expected.size() >= 3 && expected.compare(expected.size() - 3, 3, "...") == 0;
    const std::string wanted = prefix ? expected.substr(0, expected.size() - 3) : expected;
    if (prefix ? text.compare(0, wanted.size(), wanted) == 0 : text == wanted)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got: " << text.substr(0, 300);
}

struct Pair {
    std::string path;
    std::optional<std::string> base; // none: carried whole
    std::string target;
};

class DeltaPack : public ::testing::Test {
protected:
    // Writes each pair's files and its row into one pack, in the order given.
    DeltaList write(const std::vector<Pair>& pairs) {
        DeltaPackWriter writer(pack);
        for (const Pair& pair : pairs) {
            const fs::path target = dir / ("target-" + pair.path);
            test::writeFile(target, pair.target);
            if (pair.base) {
                test::writeFile(baseOf(pair.path), *pair.base);
                (void)writer.addPatch(pair.path, baseOf(pair.path), target);
            } else {
                (void)writer.addWhole(pair.path, target);
            }
        }
        return writer.finish();
    }

    fs::path baseOf(const std::string& path) const { return dir / ("base-" + path); }

    // The row's file rebuilt, or the failure's message.
    std::string rebuilt(const DeltaRow& row, RebuildUse* use = nullptr) {
        std::string bytes;
        const std::string failure = test::failureText([&] {
            const RebuildUse taken = rebuildFile(row, pack, baseOf(row.path), result);
            bytes = test::readFile(result);
            if (use)
                *use = taken;
        });
        return failure == "(no failure)" ? bytes : failure;
    }

    TempDir dir;
    fs::path pack = dir / "maps.7z.delta";
    fs::path result = dir / "result";
};

TEST_F(DeltaPack, RebuildsEachTargetByteForByte) {
    const std::string small = records(3000);
    const std::string shifted = records(1 << 20) + randomBytes(2 << 20, 1);
    const std::vector<Pair> pairs = {
        {"a-small", small, small.substr(0, 1000) + "inserted" + small.substr(1000)},
        {"b-empty-base", std::string(), small},
        {"c-empty-target", small, std::string()},
        {"d-both-empty", std::string(), std::string()},
        {"e-one-byte", std::string("x"), std::string("y")},
        {"f-shifted", shifted, edited(shifted, 2)},
        {"g-whole", std::nullopt, small},
        {"h-whole-empty", std::nullopt, std::string()},
    };
    const DeltaList rows = write(pairs);
    ASSERT_EQ(rows.size(), pairs.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Pair& pair = pairs[i];
        EXPECT_EQ(rows[i].kind, pair.base ? DeltaKind::Patch : DeltaKind::Whole) << pair.path;
        EXPECT_EQ(rows[i].result.size, pair.target.size()) << pair.path;
        EXPECT_EQ(rows[i].result.sha256, test::sha256OfBytes(pair.target)) << pair.path;
        if (pair.base) {
            EXPECT_EQ(rows[i].base.sha256, test::sha256OfBytes(*pair.base)) << pair.path;
        }
        EXPECT_TRUE(rebuilt(rows[i]) == pair.target) << pair.path;
    }
    EXPECT_EQ(rows.back().offset + rows.back().length, fs::file_size(pack));
    // The shifted file's patch refers to the base: it costs little more than the bytes inserted.
    EXPECT_LT(rows[5].length, 200'000u);
}

// Three segments against a base of the same size, shifted along the way: the decoder holds a
// segment, never the file.
TEST_F(DeltaPack, RebuildsAFileOfSeveralSegmentsInBoundedMemory) {
    const std::string base = randomBytes(40 << 20, 3);
    const std::string target = edited(base, 4);
    const DeltaList rows = write({{"big.pak", base, target}});
    ASSERT_EQ(rows.size(), 1u);
    RebuildUse use;
    EXPECT_TRUE(rebuilt(rows[0], &use) == target);
    EXPECT_LT(rows[0].length, 200'000u);
    EXPECT_GE(use.decoderBytes, deltaSegmentSize);
    EXPECT_LE(use.decoderBytes, std::size_t{32} << 20);
}

TEST_F(DeltaPack, ChoosesTheWholeFileWhenThePatchPaysTooLittle) {
    const std::string related = records(400000);
    {
        DeltaPackWriter writer(pack);
        const std::vector<std::pair<std::string, std::optional<std::string>>> files = {
            {"a-unrelated", randomBytes(300000, 5)},
            {"b-related", related},
            {"c-no-base", std::nullopt},
            {"d-unrelated", randomBytes(300000, 6)},
        };
        for (const auto& [path, base] : files) {
            test::writeFile(dir / path, path == "b-related" ? edited(related, 7) : records(300000));
            if (base)
                test::writeFile(baseOf(path), *base);
            (void)writer.add(path, dir / path, base ? std::optional(baseOf(path)) : std::nullopt);
        }
        const DeltaList rows = writer.finish();
        ASSERT_EQ(rows.size(), 4u);
        const std::vector<DeltaKind> kinds = {DeltaKind::Whole, DeltaKind::Patch, DeltaKind::Whole,
                                              DeltaKind::Whole};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].kind, kinds[i]) << rows[i].path;
            EXPECT_TRUE(rebuilt(rows[i]) == test::readFile(dir / rows[i].path)) << rows[i].path;
        }
        // The patches taken back leave nothing behind: the rows lie back to back to the end.
        EXPECT_EQ(rows.back().offset + rows.back().length, fs::file_size(pack));
    }
}

TEST_F(DeltaPack, AWriterThatDoesNotFinishLeavesNoPack) {
    {
        DeltaPackWriter writer(pack);
        test::writeFile(dir / "b", "bytes");
        (void)writer.addWhole("b", dir / "b");
        EXPECT_EQ(test::failureText([&] { (void)writer.addWhole("a", dir / "b"); }),
                  "Delta rows out of order: a after b");
    }
    EXPECT_FALSE(fs::exists(pack));
}

// Each case spoils a good patch row, or its bytes in the pack, in one way.
TEST_F(DeltaPack, RefusesARowItCannotTrustAndLeavesNoResult) {
    const std::string base = records(200000);
    const std::string target = edited(base, 8);
    const DeltaRow good = write({{"data.bin", base, target}}).front();
    const std::string packBytes = test::readFile(pack);
    struct Case {
        std::string name;
        std::function<void(DeltaRow&, std::string& baseBytes, std::string& packed)> spoil;
        // The failure's text, or its beginning when it ends in "..." ("...": any failure).
        std::string message;
    };
    const std::vector<Case> cases = {
        {"untouched", [](DeltaRow&, std::string&, std::string&) {}, target},
        {"a base of other bytes",
         [](DeltaRow&, std::string& b, std::string&) { b[b.size() / 2] ^= 0x20; },
         "Rebuilt data.bin has SHA-256 ..."},
        {"a base of another size", [](DeltaRow&, std::string& b, std::string&) { b += "x"; },
         "Delta base of data.bin has 200,001 bytes, not its stated 200,000"},
        {"cut short", [](DeltaRow& r, std::string&, std::string&) { r.length -= 10; },
         "Damaged delta of data.bin: cut short"},
        {"a byte flipped in the frame",
         [](DeltaRow&, std::string&, std::string& p) { p[p.size() / 2] ^= 0x01; }, "..."},
        {"no segment header", [](DeltaRow&, std::string&, std::string& p) { p[0] ^= 0x01; },
         "Damaged delta of data.bin: segment 1 does not begin as one"},
        {"a range outside the base", [](DeltaRow&, std::string&, std::string& p) { p[22] = 1; },
         "Damaged delta of data.bin: segment 1 refers to bytes outside its base"},
        {"a frame that claims more than the stated size",
         [](DeltaRow& r, std::string&, std::string&) { r.result.size -= 1; },
         "Damaged delta of data.bin: segment 1 would give more than the stated " +
             groupedThousands(good.result.size - 1) + " bytes"},
        {"a stated size the frames do not reach",
         [](DeltaRow& r, std::string&, std::string&) { r.result.size += 1; },
         "Damaged delta of data.bin: it gives " + groupedThousands(good.result.size) +
             " bytes, not its stated " + groupedThousands(good.result.size + 1)},
    };
    for (const Case& c : cases) {
        DeltaRow row = good;
        std::string baseBytes = base;
        std::string packed = packBytes;
        c.spoil(row, baseBytes, packed);
        test::writeFile(baseOf(row.path), baseBytes);
        test::writeFile(pack, packed);
        EXPECT_TRUE(matches(rebuilt(row), c.message)) << c.name;
        EXPECT_EQ(fs::exists(result), c.name == "untouched") << c.name;
    }
}

// Frames made by hand, as no writer of the pack makes them: the control case is one the
// library decodes, and each other one differs from it in one way. The last one states a size
// larger than the decoder's buffer, which it then fills more than once.
TEST_F(DeltaPack, RefusesAFrameThatAsksForMoreThanItsSegmentNeeds) {
    const std::string block = randomBytes(100000, 9);
    const std::string twice = block + block;
    const std::string which = "Damaged delta of w: segment 1";
    struct Case {
        std::string name;
        std::string frame;
        std::uint64_t size; // as the row states it
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the window its size needs", test::storedFrame(18, 200000, block, 2), 200000, twice},
        {"a larger window", test::storedFrame(19, 200000, block, 2), 200000,
         which + " asks for a larger window than its range and its size need"},
        {"no stated size", test::storedFrame(18, -1, block, 2), 200000,
         which + " does not state a size of 1 to 16,777,216 bytes"},
        {"a size over a segment's", test::storedFrame(25, 20 << 20, block, 2), 200000,
         which + " does not state a size of 1 to 16,777,216 bytes"},
        {"more bytes than it states", test::storedFrame(17, 600000, block, 8), 600000,
         which + " gives more bytes than it states"},
    };
    for (const Case& c : cases) {
        const std::string packed = test::segment(0, 0, c.frame);
        test::writeFile(pack, packed);
        const DeltaRow row{"w", DeltaKind::Whole, {}, {c.size, test::sha256OfBytes(twice)},
                           0,   packed.size()};
        EXPECT_TRUE(matches(rebuilt(row), c.message)) << c.name;
        EXPECT_EQ(fs::exists(result), c.name == "the window its size needs") << c.name;
    }
}

} // namespace
} // namespace zorva
