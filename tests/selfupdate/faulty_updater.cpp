// A broken new updater, for the Windows runs where the POSIX tests' shell scripts cannot
// stand in for one: it answers --version with exit code 3 or, built as the silent one, never
// answers at all. A program without a window, as the updater is one.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef ZORVA_NEVER_ANSWERS
    Sleep(INFINITE);
#endif
    return 3;
}
