#!/usr/bin/env bash
# Cross-builds the Windows program into $WINDOWS_DIR (default build-windows), after the
# libraries it links (scripts/windows/build-deps.sh). Arguments are build targets
# (default: the program). In CI (CI=true) warnings are errors. Given an operator's
# certificate and key (ZORVA_SIGN_CERT, ZORVA_SIGN_KEY: see sign.sh), it signs the programs
# it built.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${WINDOWS_DIR:-build-windows}
deps=$(scripts/windows/build-deps.sh | tail -n1)
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DZORVA_WIN_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DZORVA_BENCHMARKS=OFF \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
  -DZORVA_WERROR=$werror >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(zorvaupdater_cpp)
cmake --build "$build_dir" -j2 --target "${targets[@]}"

[ -n "${ZORVA_SIGN_CERT:-}${ZORVA_SIGN_KEY:-}" ] || exit 0
programs=()
for target in "${targets[@]}"; do
  case "$target" in
    all) programs+=("$build_dir/zorvaupdater_cpp.exe" "$build_dir/zorva-release.exe") ;;
    zorvaupdater_cpp | zorva-release) programs+=("$build_dir/$target.exe") ;;
  esac
done
[ ${#programs[@]} -eq 0 ] || scripts/windows/sign.sh "${programs[@]}"
