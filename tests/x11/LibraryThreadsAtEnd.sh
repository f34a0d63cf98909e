#!/usr/bin/env bash
# A game's native library may start a thread that runs on until the process ends: one that naps
# a millisecond at a time, one that spins without a call, one that starts programs (popen) again
# and again. However the game then ends (its script's end, the player's close of its window, a
# session's end: SIGTERM and SIGHUP to its process group), it ends as any game does: status 0,
# its save at exit written, nothing on standard error. The library's code stays loaded while its
# thread may run it.
# A game whose script calls the library's slow function (0.3 s) again and again in a loop ends
# the same way, on the close and at a session's end, and no further call begins once the request
# has come: a few slow tags in a row must not keep the close waiting.
# The games run side by side, each kind and each end twice. Runs under xvfb-run.
# Usage: LibraryThreadsAtEnd.sh ORVANTE NATIVE_LIBRARY CLOSE_WINDOW_PROGRAM SCRATCH_FOLDER (the
# library: tests/platform/native/StartsPrograms.cpp)
set -u
# Job control: each game is a process group of its own, as a session's programs are.
set -m
orvante=${1:?program}
native=${2:?native library}
close=${3:?close-window program}
work=${4:?scratch folder}
. "$(dirname "$0")/../support/signals.sh"
rm -rf "$work"
mkdir -p "$work"

declare -a all=()
trap 'for p in "${all[@]}"; do kill -KILL -- -"$p" 2>/dev/null; done' EXIT


declare -A pid=() naps_before=()
for kind in sleep busy popen naps; do
  for end in script close session; do
    # The loop of slow calls has no end of its own.
    [ "$kind/$end" != naps/script ] || continue
    for round in 1 2; do
      name=${kind}_${end}$round
      game="$work/$name"
      mkdir -p "$game"
      printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$game/system.ini"
      cp "$native" "$game/starts.so"
      {
        if [ "$kind" = naps ]; then
          printf '[debugprint data=ready]\n*top\n[callnative module=starts.so method=Nap param=300]\n'
          printf '[debugprint data=napped]\n[jump label=top]\n'
        else
          printf '[callnative module=starts.so method=RunOn param=%s]\n[debugprint data=ready]\n' "$kind"
          # The script's own end comes after a few frames with the thread running.
          if [ "$end" = script ]; then printf '[wait time=300]\n'; else printf '[wait time=100000]\n'; fi
        fi
      } >"$game/main.iet"
      "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt" &
      pid[$name]=$!
      all+=($!)
    done
  done
done

for name in "${!pid[@]}"; do
  game="$work/$name"
  wait_for_line "$game" ready || { fail "$name: the game never began"; continue; }
  naps_before[$name]=$(grep -c ': napped$' "$game/out.txt")
  case $name in
  *_close*) "$close" "${pid[$name]}" >/dev/null || fail "$name: no window to close" ;;
  *_session*)
    kill -TERM -- -"${pid[$name]}"
    kill -HUP -- -"${pid[$name]}"
    ;;
  esac
done

for name in "${!pid[@]}"; do
  game="$work/$name"
  bad=0
  ended_with_save "$name" "${pid[$name]}" "$game" "its end" || bad=1
  [ ! -s "$game/err.txt" ] || { fail "$name: standard error is not empty: $(head -c 300 "$game/err.txt")"; bad=1; }
  # After the request no call should return; one may where the test is held back between its
  # count and the request, and one where the machine holds back the game until the call then
  # running returns.
  naps=$(($(grep -c ': napped$' "$game/out.txt") - naps_before[$name]))
  [ "$naps" -le 2 ] || { fail "$name: $naps calls went on after the request: it was not seen after each"; bad=1; }
  [ "$bad" = 0 ] || tail -5 "$game/out.txt"
done
exit "$failed"
