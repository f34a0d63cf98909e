#!/usr/bin/env bash
# Runs every benchmark program of a benchmark build. Usage: run-benchmarks.sh BUILD_DIR
set -euo pipefail
build=${1:?build dir}
for b in $(find "$build/bench" -maxdepth 1 -type f -executable -name 'bench_*' | sort); do
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
