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
# So does a game whose Lua loops around a short call (the same slow function through a tag, or a
# 0.3 s socket.sleep, in a plain loop or in a line hook of the script's own, where a debugger
# waits for its user), and within a second of the close or the session's end: the window's close
# must reach running Lua between its calls as a signal does, not only after thousands of Lua
# instructions, which such a loop takes minutes to run. These requests are timed from just
# before they are sent to the game's end, when the other games have ended.
# Each kind and each end is played twice: the games of one kind side by side (a game that spins
# takes a core, and dozens starting at once on a small, busy machine would wait far longer for
# one than any game should), the Lua kinds' one after another. A wait that fails ends its game
# at once (with what it printed) and the test goes on with the next. Runs under xvfb-run.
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

# What the Lua kinds loop around, with nothing else in the loop: a tag that calls the library's
# slow function, a sleep of LuaSocket's, and a line hook that loops around that sleep.
declare -A lua_loop=(
  [lua_naps]='e:tag{"callnative", module="starts.so", method="Nap", param="300"}'
  [lua_sleep]='socket.sleep(0.3)'
  [lua_hook]='debug.sethook(function() while true do socket.sleep(0.3) end end, "l")'
)
# A Lua kind's game must have ended this long after its request was sent; it is watched this
# long at most, so that a game that misses the mark still tells how late it is.
limit_ms=1000
watch_ms=3000
declare -A end_words=([close]=close [session]="session's end")

declare -A pid=() end_of=() naps_before=()

# start KIND END ROUND: a new game of the kind, with the end its row asks for; its name in `name`.
start() {
  local kind=$1 end=$2 game
  name=${kind}_${end}$3
  game="$work/$name"
  mkdir -p "$game"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$game/system.ini"
  cp "$native" "$game/starts.so"
  {
    case $kind in
    naps)
      printf '[debugprint data=ready]\n*top\n[callnative module=starts.so method=Nap param=300]\n'
      printf '[debugprint data=napped]\n[jump label=top]\n'
      ;;
    lua_*)
      # "ready" from inside the function, as its loop begins.
      printf '[lua]\nfunction go(e)\n  e:tag{"debugprint", data="ready"}\n'
      printf '  while true do %s end\nend\n[/lua]\n[calllua function=go]\n' "${lua_loop[$kind]}"
      ;;
    *)
      printf '[callnative module=starts.so method=RunOn param=%s]\n[debugprint data=ready]\n' "$kind"
      # The script's own end comes after a few frames with the thread running.
      if [ "$end" = script ]; then printf '[wait time=300]\n'; else printf '[wait time=100000]\n'; fi
      ;;
    esac
  } >"$game/main.iet"
  "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt" &
  pid[$name]=$!
  all+=($!)
  end_of[$name]=$end
  naps_before[$name]=0
}

# give_up NAME WHAT: a wait for the game failed: it fails, says what it printed, and is ended at
# once, so that nothing of it runs on into the next games.
give_up() {
  fail "$1: $2"
  tail -5 "$work/$1/out.txt" "$work/$1/err.txt" 2>/dev/null
  kill -KILL -- -"${pid[$1]}" 2>/dev/null
  wait "${pid[$1]}" 2>/dev/null
  unset "pid[$1]"
}

# request NAME: once the game is there to take it, the end its row names; false when it never
# was (the game is then ended). `asked_at` is the time (microseconds) just before it was sent.
request() {
  local p=${pid[$1]}
  case ${end_of[$1]} in
  close)
    close_window "$close" "$p" || { give_up "$1" "no window to close"; return 1; }
    asked_at=$closed_at
    ;;
  session)
    ready_for_session_end "$p" || { give_up "$1" "no process group that catches SIGTERM and SIGHUP"; return 1; }
    asked_at=${EPOCHREALTIME//[^0-9]/}
    kill -TERM -- -"$p"
    kill -HUP -- -"$p"
    ;;
  esac
}

# check NAME: the end of the game, as any game ends.
check() {
  local game="$work/$1" bad=0 naps
  ended_with_save "$1" "${pid[$1]}" "$game" "its end" || bad=1
  [ ! -s "$game/err.txt" ] || { fail "$1: standard error is not empty: $(head -c 300 "$game/err.txt")"; bad=1; }
  # After the request no call should return; one may where the test is held back between its
  # count and the request, and one where the machine holds back the game until the call then
  # running returns.
  naps=$(($(grep -c ': napped$' "$game/out.txt") - naps_before[$1]))
  [ "$naps" -le 2 ] || { fail "$1: $naps calls went on after the request: it was not seen after each"; bad=1; }
  [ "$bad" = 0 ] || tail -5 "$game/out.txt"
  # One that still runs goes now.
  kill -KILL -- -"${pid[$1]}" 2>/dev/null
}

# The kinds that are not timed, one kind at a time.
for kind in sleep busy popen naps; do
  names=()
  for end in script close session; do
    # The naps have no end of their own.
    [ "$kind/$end" != naps/script ] || continue
    for round in 1 2; do
      start "$kind" "$end" "$round"
      names+=("$name")
    done
  done
  ready=()
  for name in "${names[@]}"; do
    wait_for_line "$work/$name" ready || { give_up "$name" "the game never began"; continue; }
    naps_before[$name]=$(grep -c ': napped$' "$work/$name/out.txt")
    [ "${end_of[$name]}" = script ] || request "$name" || continue
    ready+=("$name")
  done
  for name in "${ready[@]}"; do check "$name"; done
done

# The Lua kinds, one game at a time, so that the test looks at each game's end as soon as it
# comes. A look that finds the game still there shows that it ran at least until that look
# began: only such a look past the limit fails it, however late the machine lets the test look.
for kind in lua_naps lua_sleep lua_hook; do
  for end in close session; do
    for round in 1 2; do
      start "$kind" "$end" "$round"
      wait_for_line "$work/$name" ready || { give_up "$name" "the game never began"; continue; }
      request "$name" || continue
      running_ms=0
      while look=${EPOCHREALTIME//[^0-9]/} && ! has_ended "${pid[$name]}"; do
        running_ms=$(((look - asked_at) / 1000))
        [ "$running_ms" -lt "$watch_ms" ] || break
        sleep 0.02
      done
      if [ "$running_ms" -ge "$limit_ms" ]; then
        give_up "$name" "the game still ran $running_ms ms after its ${end_words[$end]} was asked for (at most $limit_ms ms)"
        continue
      fi
      echo "$name: ended within $(((look - asked_at) / 1000)) ms of its ${end_words[$end]}"
      check "$name"
    done
  done
done
exit "$failed"
