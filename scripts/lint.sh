#!/usr/bin/env bash
# Checks the sources under src/, tests/ and bench/ against .clang-format, and those the build
# tree compiles against .clang-tidy (tests/.clang-tidy narrows it for test code). The build
# tree given (default: build) supplies the compile commands; the other platform's files are
# not compiled here and so are only format-checked.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' \
  'bench/*.h')
mapfile -t compiled < <(git ls-files 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp' |
  grep -Fxf <(sed -n "s|^ *\"file\": \"$PWD/\(.*\)\"$|\1|p" "$build_dir/compile_commands.json"))

echo "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

# The build passes GCC's own warning options, which clang does not know.
echo "clang-tidy: ${#compiled[@]} files"
printf '%s\n' "${compiled[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build_dir" --quiet --extra-arg=-Wno-unknown-warning-option
echo "lint: clean"
