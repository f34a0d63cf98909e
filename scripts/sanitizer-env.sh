#!/usr/bin/env bash
# The sanitizer options of every run of the sanitized build, so the unit tests (make
# test-asan) and the fuzz targets (run-fuzzers.sh) stop on the same faults and share the
# leak suppressions. Options already in the environment come after these and so win.
# Usage: source scripts/sanitizer-env.sh           exports them
#        bash scripts/sanitizer-env.sh COMMAND...   runs COMMAND with them
_sanitizer_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# intercept_tls_get_addr=0: the runtime's bookkeeping of dynamically loaded libraries'
# thread-local blocks (OpenGL's drivers have them) guesses from a block's address: one that
# happens to start 16 bytes past a page is taken for an old C library's block, whose header it
# reads out of the allocator's own chunk header, and the leak check then scans from an address
# such as 0xe98 and dies ("Tracer caught signal 11"). Which game meets it depends only on the
# heap's layout, so a longer checkout path was enough to bring it about. Without the bookkeeping
# nothing is lost: the blocks are heap chunks that the thread's block table points to, and the
# leak check reaches them through it.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$_sanitizer_root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset _sanitizer_root
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ $# -gt 0 ]; then
  exec "$@"
fi
