#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for N seconds on its seed corpus, JOBS targets at
# a time (default 1), and prints how many inputs each executed. The sanitizer options are the
# unit tests' (scripts/sanitizer-env.sh), leak suppressions included.
# Usage: [JOBS=n] run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
shift 2 || true
jobs=${JOBS:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/sanitizer-env.sh"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# One target: its verdict goes to $results/<target> (first line "clean" or "FAILED").
run_one() {
  local t=$1 work log runs
  work=$(mktemp -d)
  local seeds="$root/fuzz/corpus/${t#fuzz_}"
  local args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  log="$build/fuzz/$t.log"
  if "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 "${args[@]}" >"$log" 2>&1; then
    runs=$(grep -aEo 'Done [0-9]+ runs' "$log" | tail -1 | grep -Eo '[0-9]+' || echo '?')
    echo "clean $t: clean, $runs executions in ${seconds}s" >"$results/$t"
  else
    { echo "FAILED $t: FAILED (see $log)"; tail -40 "$log"; } >"$results/$t"
  fi
  rm -rf "$work"
}

running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
wait

status=0
passed=0
failed=0
for t in "${targets[@]}"; do
  read -r verdict first <"$results/$t"
  echo "$first"
  tail -n +2 "$results/$t"
  if [ "$verdict" = clean ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); status=1
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
