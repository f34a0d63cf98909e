#!/usr/bin/env bash
# Runs every benchmark program of a benchmark build. Usage: run-benchmarks.sh BUILD_DIR
# A program that fails does not stop the others: the run goes on through every program, then
# names those that failed and ends with status 1.
set -uo pipefail
build=${1:?build dir}
failed=()
started=$SECONDS
echo "== running every benchmark program, one after the other: about 30 minutes on 2 cores, or on more"
for b in $(find "$build/bench" -maxdepth 1 -type f -executable -name 'bench_*' | sort); do
  echo "== $(basename "$b")"
  if ! "$b" --benchmark_counters_tabular=true; then
    failed+=("$(basename "$b")")
  fi
done
echo "== every program ran, in $((SECONDS - started)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
