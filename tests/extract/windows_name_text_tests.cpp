// The text judgement of names a Windows client refuses, which the release tool applies on any
// system: each refused spelling, and the near twins that are ordinary names.
#include "extract.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva {
namespace {

TEST(WindowsNameText, RefusesWhatWindowsReadsAsMoreThanAFile) {
    for (const std::string name : {"C:x",
                                   "c:\\games\\x",
                                   "sub/Q:",
                                   "\\\\server\\share\\x",
                                   "//server/share/x",
                                   "\\\\?\\C:\\x",
                                   "\\\\.\\x",
                                   "CON",
                                   "nul",
                                   "aux.txt",
                                   "COM1",
                                   "sub\\lpt9.log",
                                   "con .txt",
                                   "CONIN$",
                                   "conout$.log",
                                   "notes.txt:hidden",
                                   "notes.txt::$DATA",
                                   "...",
                                   "sub/.. /x",
                                   ". ."}) {
        EXPECT_TRUE(reachesBeyondFilesOnWindows(name)) << name;
    }
}

TEST(WindowsNameText, TakesNamesThatOnlyResembleThem) {
    for (const std::string name :
         {"x", "data/maps/x.map", "a\\b", "\\rooted", "CONSOLE.txt", "com10", "COM", "lpt",
          "nul_file", "aux-notes", "a.", "..", ".", "../x", "caf\xc3\xa9/CON\xc2\xb9", "a b/c d"}) {
        EXPECT_FALSE(reachesBeyondFilesOnWindows(name)) << name;
    }
}

} // namespace
} // namespace zorva
