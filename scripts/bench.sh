#!/usr/bin/env bash
# Runs every benchmark against the build tree given (default: build).
set -euo pipefail
build="${1:-build}"
here="$(dirname "$0")"
for script in "$here"/bench_*.sh; do
  echo "== $(basename "$script")"
  "$script" "$build"
done
