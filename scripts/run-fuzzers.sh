#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for N seconds on its seed corpus and prints
# how many inputs each executed. Usage: run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
shift 2 || true
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi
status=0
passed=0
failed=0
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  seeds="$root/fuzz/corpus/${t#fuzz_}"
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  log="$build/fuzz/$t.log"
  if "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 "${args[@]}" >"$log" 2>&1; then
    runs=$(grep -aEo 'Done [0-9]+ runs' "$log" | tail -1 | grep -Eo '[0-9]+' || echo '?')
    echo "$t: clean, $runs executions in ${seconds}s"
    passed=$((passed + 1))
  else
    echo "$t: FAILED (see $log)"; tail -40 "$log"; status=1
    failed=$((failed + 1))
  fi
  rm -rf "$work"
done
echo "fuzz: $passed passed, $failed failed"
exit $status
