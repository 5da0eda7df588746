#!/usr/bin/env bash
# Times reading a generated file list of 100,000 entries (and a small one for scale).
# Usage: bench_manifest.sh BUILD_DIR
set -euo pipefail
build="${1:-build}"
"$build/bench/manifest/manifest_parse_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
