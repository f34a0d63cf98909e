#!/usr/bin/env bash
# The sanitizer options of every run of the sanitized build, so the unit tests (make
# test-asan) and the fuzz targets (run-fuzzers.sh) stop on the same faults and share the
# leak suppressions. Options already in the environment come after these and so win.
# Usage: source scripts/sanitizer-env.sh           exports them
#        bash scripts/sanitizer-env.sh COMMAND...   runs COMMAND with them
_sanitizer_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$_sanitizer_root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset _sanitizer_root
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ $# -gt 0 ]; then
  exec "$@"
fi
