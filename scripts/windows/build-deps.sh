#!/usr/bin/env bash
# Cross-builds the Windows program's libraries from the vendored Debian source packages
# into a prefix outside the source tree (printed on the last line). Idempotent: each
# library leaves a stamp keyed by its recipe, its sources and the toolchain file, so a
# second run skips what is built and a changed recipe rebuilds that library.
# ZORVA_WIN_DEPS chooses the prefix; ZORVA_JOBS the parallel jobs (default 2).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
sources=$repo/third_party/win-src
toolchain=$repo/cmake/mingw-w64.cmake
default_prefix=/var/cache/zorva-win-deps
[ -w /var/cache ] || default_prefix=${XDG_CACHE_HOME:-$HOME/.cache}/zorva-win-deps
prefix=${ZORVA_WIN_DEPS:-$default_prefix}
jobs=${ZORVA_JOBS:-2}
host=x86_64-w64-mingw32
sysroot=/usr/$host

mkdir -p "$prefix/stamps" "$prefix/work"
# Configure checks that run a test program do so under Wine (the toolchain's emulator):
# with a Wine prefix of their own rather than one in the user's home.
export WINEPREFIX=$prefix/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Two builds sharing the prefix (a developer's and CI's) take turns.
exec 9>"$prefix/lock"
flock 9

# The Debian package a library is built from, as named in SHA256SUMS.
declare -A package=([bzip2]=bzip2 [xz]=xz-utils [zstd]=libzstd [curl]=curl
                    [libarchive]=libarchive [fltk]=fltk1.3 [googletest]=googletest
                    [sodium]=libsodium)

recipe_key() {
  { declare -f "build_$1"; grep " ${package[$1]}_" "$sources/SHA256SUMS"; cat "$toolchain"; } |
    sha256sum | cut -d' ' -f1
}

# Unpacks a source package with Debian's patches applied; prints its directory.
unpack() {
  local name=$1 dsc
  local into=$prefix/work/$name
  rm -rf "$into"
  mkdir -p "$into"
  dsc=$(ls "$sources/${package[$name]}"_*.dsc 2>/dev/null || true)
  if [ -n "$dsc" ]; then
    dpkg-source --no-check -x "$dsc" "$into/src" >/dev/null
  else
    mkdir -p "$into/src"
    tar -xzf "$sources/${package[$name]}"_*.orig.tar.gz -C "$into/src" --strip-components=1
  fi
  echo "$into/src"
}

cmake_build() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DZORVA_WIN_DEPS="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$build.configure.log"
}

build_bzip2() {
  local src
  src=$(unpack bzip2)
  make -C "$src" -j"$jobs" libbz2.a CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib \
    CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" >/dev/null
  install -D -m644 "$src/libbz2.a" "$prefix/lib/libbz2.a"
  install -D -m644 "$src/bzlib.h" "$prefix/include/bzlib.h"
}

build_xz() {
  local src
  src=$(unpack xz)
  (cd "$src" && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
    --disable-scripts --disable-doc --disable-nls >/dev/null &&
    make -j"$jobs" -C src/liblzma install >/dev/null)
}

build_zstd() {
  local src
  src=$(unpack zstd)
  cmake_build "$src/build/cmake" "$prefix/work/zstd/build" -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=ON
  cmake --build "$prefix/work/zstd/build" -j"$jobs" --target install >/dev/null
}

build_curl() {
  local src
  src=$(unpack curl)
  cmake_build "$src" "$prefix/work/curl/build" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=ON \
    -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include" \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
    -DENABLE_MANUAL=OFF -DENABLE_UNICODE=ON
  cmake --build "$prefix/work/curl/build" -j"$jobs" --target install >/dev/null
}

# The codecs that 7-Zip archives use; liblzma, bzip2 and zstd are the static ones above.
build_libarchive() {
  local src
  src=$(unpack libarchive)
  cmake_build "$src" "$prefix/work/libarchive/build" -DENABLE_TEST=OFF -DENABLE_TAR=OFF \
    -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF \
    -DPOSIX_REGEX_LIB=NONE -DENABLE_CNG=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF \
    -DENABLE_XATTR=OFF -DENABLE_LZMA=ON -DENABLE_ZSTD=ON -DENABLE_ZLIB=ON -DENABLE_BZip2=ON \
    -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include" \
    -DCMAKE_C_FLAGS="-DLZMA_API_STATIC"
  # The static library alone: neither the DLL nor anything else the install target builds.
  cmake --build "$prefix/work/libarchive/build" -j"$jobs" --target archive_static >/dev/null
  install -D -m644 "$(find "$prefix/work/libarchive/build" -name libarchive_static.a)" \
    "$prefix/lib/libarchive.a"
  install -D -m644 -t "$prefix/include" "$src/libarchive/archive.h" \
    "$src/libarchive/archive_entry.h"
}

# The library alone: no fluid, no image or GL libraries, no documentation.
build_fltk() {
  local src build=$prefix/work/fltk/build
  src=$(unpack fltk)
  cmake_build "$src" "$build" -DFLTK_BUILD_TEST=OFF -DOPTION_USE_GL=OFF \
    -DOPTION_BUILD_HTML_DOCUMENTATION=OFF -DOPTION_BUILD_PDF_DOCUMENTATION=OFF \
    -DOPTION_BUILD_SHARED_LIBS=OFF -DOPTION_USE_SYSTEM_ZLIB=OFF
  cmake --build "$build" -j"$jobs" --target fltk >/dev/null
  rm -rf "$prefix/include/FL"
  cp -r "$src/FL" "$prefix/include/FL"
  cp "$build/FL/abi-version.h" "$prefix/include/FL/"
  install -D -m644 "$build/lib/libfltk.a" "$prefix/lib/libfltk.a"
}

build_googletest() {
  local src
  src=$(unpack googletest)
  cmake_build "$src" "$prefix/work/googletest/build" -Dgtest_disable_pthreads=OFF
  cmake --build "$prefix/work/googletest/build" -j"$jobs" --target install >/dev/null
}

# Signature checks: Ed25519 and BLAKE2b.
build_sodium() {
  local src
  src=$(unpack sodium)
  # Debian's source is the upstream repository's, without a generated configure script.
  (cd "$src" && autoreconf -fi >/dev/null 2>&1 &&
    ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking >/dev/null &&
    make -j"$jobs" install >/dev/null)
}

for name in bzip2 xz zstd curl libarchive fltk googletest sodium; do
  key=$(recipe_key "$name")
  stamp=$prefix/stamps/$name
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    continue
  fi
  echo "building $name for Windows" >&2
  start=$SECONDS
  (cd "$sources" && grep " ${package[$name]}_" SHA256SUMS | sha256sum --quiet -c -)
  log=$prefix/work/$name.log
  if ! "build_$name" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "building $name failed; the whole log: $log" >&2
    exit 1
  fi
  rm -rf "$prefix/work/$name"
  echo "$key" >"$stamp"
  echo "built $name in $((SECONDS - start)) s" >&2
done
echo "$prefix"
