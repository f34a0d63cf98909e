#!/usr/bin/env bash
# A game's native library may use signals for its own ends and call system() as C code does, and
# the game still ends when it is asked to, with its save at exit and status 0, and not before.
# - A timer on SIGRTMIN every 100 ms, answered by the library's own handler (the timer signals
#   the process) or by a thread of its own in sigwait (the timer signals that thread): the game
#   plays on while the ticks come, then ends on SIGTERM.
# - system() run again and again (Lua's os.execute every half second, a library's thread every
#   300 ms): Ctrl+C (SIGINT to the game's process group) still ends the game. A Ctrl+C that
#   reaches a shell while the game waits for it is the shell's (it ends the shell, not the
#   game), so a row sends it again, up to five times, while no request was taken.
# - A thread cancelled while it waits in system(), and a wait left by a jump out of a SIGALRM
#   handler (from the library's call, and from a thread of its own that then calls system()
#   again): the shell's program is ended by then, and Ctrl+C ends the game.
# - errno after a successful system() is what it was before, and a signal that the library
#   set to be ignored is ignored by the program its system() starts.
# Usage: LibrarySignals.sh ORVANTE NATIVE_LIBRARY SCRATCH_FOLDER (the library:
# tests/platform/native/UsesSignals.cpp)
set -u
# Job control: each game is a process group of its own, as a session's programs are, and
# nothing started in the background ignores SIGINT.
set -m
orvante=${1:?program}
native=${2:?native library}
work=${3:?scratch folder}
. "$(dirname "$0")/../support/signals.sh"
rm -rf "$work"
mkdir -p "$work"

# name | the library's method that the script calls first with its folder ("" none) | how the
# game is asked to end. Lua's shells come every 30 frames.
rows=(
  "timer_handler|TimerWithHandler|TERM"
  "timer_thread|TimerWithWaitingThread|TERM"
  "lua_shells||INT"
  "library_shells|ShellsFromThread|INT"
  "cancelled|CancelWhileWaiting|INT"
  "jump|JumpOutOfWait|INT"
  "jump_thread|JumpOutOfWaitInThread|INT"
  "errno|ErrnoAfterSystem|TERM"
  "ignored|IgnoreThenRun|TERM"
)

declare -A pid=() ask=()
trap 'for p in "${pid[@]}"; do kill -KILL -- -"$p" 2>/dev/null; done' EXIT
for row in "${rows[@]}"; do
  IFS='|' read -r name method how <<<"$row"
  game="$work/$name"
  mkdir -p "$game"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$game/system.ini"
  cp "$native" "$game/sig.so"
  if [ -n "$method" ]; then
    # It waits for good: only a request ends it.
    printf '[callnative module=sig.so method=%s param="%s"]\n[debugprint data=ready]\n' "$method" "$game" >"$game/main.iet"
    printf '*wait\n[wait time=100000]\n[jump label=wait]\n' >>"$game/main.iet"
  else
    printf '[lua]\nfunction shell(e) os.execute("true") end\n[/lua]\n[debugprint data=ready]\n' >"$game/main.iet"
    printf '*again\n[calllua function=shell]\n[wait time=500]\n[jump label=again]\n' >>"$game/main.iet"
  fi
  "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1 &
  pid[$name]=$!
  ask[$name]=$how
done

for name in "${!pid[@]}"; do
  game="$work/$name"
  wait_for_line "$game" ready || fail "$name: the game never began"
done

# What each row must show before the game is asked to end.
for name in "${!pid[@]}"; do
  game="$work/$name"
  case $name in
  timer_*)
    # A second of ticks, while the game plays on.
    for _ in $(seq 600); do
      [ "$(stat -c %s "$game/ticks" 2>/dev/null || echo 0)" -ge 10 ] && break
      sleep 0.05
    done
    [ "$(stat -c %s "$game/ticks" 2>/dev/null || echo 0)" -ge 10 ] || fail "$name: the library's timer did not tick"
    kill -0 "${pid[$name]}" 2>/dev/null || fail "$name: the game ended before it was asked to"
    ;;
  cancelled | jump | jump_thread)
    child=$(cat "$game/child.pid" 2>/dev/null) || { fail "$name: the program never started"; continue; }
    ! kill -0 "$child" 2>/dev/null || fail "$name: the program ($child) of the wait that was left still runs"
    ;;
  errno)
    [ "$(cat "$game/errno.txt" 2>/dev/null)" = 33 ] ||
      fail "errno: errno after system() is '$(cat "$game/errno.txt" 2>/dev/null)', not 33 (EDOM) as before the call"
    ;;
  ignored)
    ignored=$(awk '/^SigIgn:/ {print $2}' "$game/ignored.txt" 2>/dev/null)
    # SIGHUP and SIGUSR1.
    [ -n "$ignored" ] && (((16#$ignored & 0x201) == 0x201)) ||
      fail "ignored: the library ignores SIGHUP and SIGUSR1, but its system()'s program has 'SigIgn: $ignored'"
    ;;
  esac
done

# Asks each game to end; SIGINT again while none was taken as a request (the game neither saved
# nor ended 4.5 s after it was taken: a request gives the game 5 seconds, most of it to spare).
asked() { [ -e "$work/$1/saveg.dat" ] || ! kill -0 "${pid[$1]}" 2>/dev/null; }
declare -A tries=()
for name in "${!pid[@]}"; do
  kill -"${ask[$name]}" -- -"${pid[$name]}"
  tries[$name]=1
done
for round in 1 2 3 4 5; do
  for name in "${!pid[@]}"; do taken "${ask[$name]}" "${pid[$name]}"; done
  for _ in $(seq 90); do
    waiting=0
    for name in "${!pid[@]}"; do asked "$name" || waiting=1; done
    [ "$waiting" = 0 ] && break
    sleep 0.05
  done
  [ "$round" = 5 ] && break
  for name in "${!pid[@]}"; do
    if ! asked "$name" && [ "${ask[$name]}" = INT ]; then
      kill -INT -- -"${pid[$name]}"
      tries[$name]=$((tries[$name] + 1))
    fi
  done
done

for name in "${!pid[@]}"; do
  game="$work/$name"
  ended_with_save "$name" "${pid[$name]}" "$game" "${tries[$name]} SIG${ask[$name]}" || tail -5 "$game/out.txt"
done
exit "$failed"
