#include "app.h"

#include <cstdlib>
#include <windows.h>

// A GUI program: the C runtime still parses the narrow command line for us.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return zorva::mainRoutine(__argc, __argv);
}
