# Cross-compiles for 64-bit Windows with Debian's mingw-w64 posix-thread toolchain
# (the win32-thread variant has no std::thread). Libraries come from the toolchain's
# sysroot and from ZORVA_WIN_DEPS, the prefix that scripts/windows/build-deps.sh fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(zorva_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${zorva_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${zorva_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${zorva_mingw}-windres)
set(CMAKE_AR ${zorva_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${zorva_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compiles rerun this file without the cache; the environment reaches them too.
if(ZORVA_WIN_DEPS)
  set(ENV{ZORVA_WIN_DEPS} "${ZORVA_WIN_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${zorva_mingw} $ENV{ZORVA_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives before import libraries, so that nothing needs a DLL beside the program.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
