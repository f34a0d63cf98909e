#!/usr/bin/env bash
# A game whose script loops for ever without waiting still ends on SIGTERM and on SIGINT
# (Ctrl-C): promptly and with status 0, as it does at a wait.
# Usage: StopWhileLooping.sh ORVANTE SCRATCH_FOLDER
set -u
# Job control, so that the game started in the background does not ignore SIGINT as a
# non-interactive shell's background commands do.
set -m
orvante=${1:?program}
work=${2:?scratch folder}

fail() {
  echo "FAIL: $*"
  [ -f "$work/out.txt" ] && cat "$work/out.txt"
  exit 1
}

for signal in TERM INT; do
  rm -rf "$work"
  mkdir -p "$work"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n' >"$work/system.ini"
  printf '[debugprint data=looping]\n*top\n[jump label=top]\n' >"$work/main.iet"
  "$orvante" -gamedir "$work" >"$work/out.txt" 2>&1 &
  pid=$!
  # The loop has begun once the line before it is out.
  for _ in $(seq 300); do
    grep -q ': looping$' "$work/out.txt" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the game ended before its loop"
    sleep 0.1
  done
  grep -q ': looping$' "$work/out.txt" || { kill -KILL "$pid"; fail "the game never started its loop"; }
  sleep 0.3
  kill -"$signal" "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "SIG$signal was ignored while the script looped"
  fi
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "SIG$signal ended the game with status $status"
  echo "SIG$signal: ended with status 0"
done
