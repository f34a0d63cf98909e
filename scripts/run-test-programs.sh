#!/usr/bin/env bash
# Runs each unit-test program of a build (<build>/tests/*_tests) once, JOBS programs at a time
# (default 1), from the folder CTest runs them in, with the sanitizer options of
# scripts/sanitizer-env.sh (which a build without sanitizers ignores). CTest starts a program
# for each of its 1300 tests, a tenth of a second or more each when sanitized: one start per
# program takes a tenth of the time in the normal build and a third in the sanitized one.
# Prints the output of every program that fails; exits 1 then. A program that runs longer than
# TEST_PROGRAM_SECONDS (default 900; the slowest takes about two minutes sanitized on two cores)
# holds a test that hangs, such as an endless loop that a fault no longer stops: it is ended
# and fails, rather than the run waiting for CI's limit.
# Usage: [JOBS=n] [TEST_PROGRAM_SECONDS=s] run-test-programs.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
jobs=${JOBS:-1}
seconds=${TEST_PROGRAM_SECONDS:-900}
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/sanitizer-env.sh"
mapfile -t programs < <(find "$build/tests" -maxdepth 1 -type f -executable -name '*_tests' | sort)
if [ ${#programs[@]} -eq 0 ]; then
  echo "no test programs in $build/tests" >&2
  exit 1
fi
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

run_one() {
  local program=$1 name log
  name=$(basename "$program")
  log="$build/tests/$name.log"
  local status=0
  (cd "$build/tests" && timeout --kill-after=10 "$seconds" "$program" --gtest_brief=1) >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "passed $name: $(grep -Eo '[0-9]+ tests? from [0-9]+ test suites? ran' "$log" | tail -1)" >"$results/$name"
  elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    { echo "FAILED $name: still running after $seconds s, ended (see $log)"; tail -60 "$log"; } >"$results/$name"
  else
    { echo "FAILED $name (see $log)"; tail -60 "$log"; } >"$results/$name"
  fi
}

running=0
for program in "${programs[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$program" &
  running=$((running + 1))
done
wait

failed=0
for program in "${programs[@]}"; do
  name=$(basename "$program")
  cat "$results/$name"
  head -1 "$results/$name" | grep -q '^FAILED' && failed=1
done
exit $failed
