#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// Standard output and error carry the same bytes as on every other platform: a line
// ends with "\n", not with the "\r\n" of the C runtime's text mode.
void writeStandardStreamsAsBytes() {
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
}

} // namespace

// A GUI program: the C runtime still parses the narrow command line for us.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    writeStandardStreamsAsBytes();
    return zorva::mainRoutine(__argc, __argv);
}
