// The message for a file another program holds, from whatever the system could tell about
// the programs that hold it.
#include "file_holders.h"

#include <gtest/gtest.h>

namespace zorva {
namespace {

// Checks the whole sentence inUseMessage builds from a file name and a list of holders, each row
// pairing a list with its expected text.
struct InUseCase {
    std::vector<FileHolder> holders;
    std::string message;
};

TEST(InUseMessage, NamesTheFileAndEveryHolderTheSystemNamed) {
    const FileHolder game{"Zorva Client", "game.exe", 4242};
    const FileHolder editor{"Map Editor", "editor.exe", 77};
    const FileHolder viewer{"Viewer", "view.exe", 9};
    const std::string file = "data\\game.dll";
    // The number of holders sets the joining and the ending: none gives "another program", one
    // gives "Close it", more give "Close them", with "and" before the last and no comma there. A
    // missing title moves the program's file name out of the brackets, and with both missing only
    // the process number is left.
    const InUseCase cases[] = {
        {{}, file + " is in use by another program. Close it, then try again."},
        {{game},
         file + " is in use by Zorva Client (game.exe, process 4242). Close it, then try again."},
        {{game, editor},
         file + " is in use by Zorva Client (game.exe, process 4242) and Map Editor (editor.exe, "
                "process 77). Close them, then try again."},
        {{game, editor, viewer},
         file + " is in use by Zorva Client (game.exe, process 4242), Map Editor (editor.exe, "
                "process 77) and Viewer (view.exe, process 9). Close them, then try again."},
        {{{"", "game.exe", 5}},
         file + " is in use by game.exe (process 5). Close it, then try again."},
        {{{"Zorva Client", "", 5}},
         file + " is in use by Zorva Client (process 5). Close it, then try again."},
        {{{"", "", 5}}, file + " is in use by process 5. Close it, then try again."},
    };
    for (const InUseCase& test : cases) {
        // The expected message labels the row, since the rows have no names.
        SCOPED_TRACE(test.message);
        EXPECT_EQ(inUseMessage(file, test.holders), test.message);
    }
}

} // namespace
} // namespace zorva
