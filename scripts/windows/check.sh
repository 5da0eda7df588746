#!/usr/bin/env bash
# Cross-builds the Windows program and its tests, runs the tests through CTest under Wine
# (one wineserver for the whole run, no display: a window without one hangs), then a
# windowed update under Xvfb. Wine's prefix lives in the build directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${WINDOWS_DIR:-build-windows}
scripts/windows/build.sh all

# Self-contained: the program imports only libraries that every Windows system has.
program=$build_dir/zorvaupdater_cpp.exe
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|winspool\.drv|ws2_32|wsock32|crypt32|bcrypt|msvcrt|secur32|imm32|shlwapi|uuid|rstrtmgr)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
if grep -viE "$system_dlls" <<<"$imports"; then
  echo "$program needs the DLLs above beside it" >&2
  exit 1
fi
echo "$program: $(stat -c %s "$program") bytes, imports $(echo $imports)"

export WINEPREFIX=$PWD/$build_dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
[ -d "$WINEPREFIX" ] || wine wineboot --init >/dev/null 2>&1
# Without a persistent server every test process pays for Wine's start-up. One that is
# still running (after the set-up above, or left over) would refuse to become persistent.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
trap 'wineserver -k' EXIT
wine cmd /c exit 0 >/dev/null 2>&1
ctest --test-dir "$build_dir" --output-on-failure -j2
# Wine's desktop process of this session has no display; the windowed run needs a new one.
wineserver -k
wineserver -w
trap - EXIT
scripts/windows/windowed-run.sh "$build_dir/zorvaupdater_cpp.exe"
