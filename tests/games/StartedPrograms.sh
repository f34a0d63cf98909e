#!/usr/bin/env bash
# Programs that a game starts start as the game itself was started, and the end of a desktop
# session, which sends SIGTERM to every process, ends them and still lets the game save.
# - What a started program gets: Lua's os.execute and io.popen, callShellExecute and a game's
#   native library's system() each run a program that reads its own signal mask and ignored
#   signals. Nothing may be blocked, and the signals ignored are those ignored by a shell started
#   beside the game in the same way: none for a plain start; SIGHUP and SIGPIPE when the game was
#   started with them ignored (nohup). The engine blocks SIGTERM in its main thread and LuaSocket
#   ignores SIGPIPE: neither may reach the program. A child that the library forks (and that
#   starts no program) gets the same, and none of SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE and
#   SIGXFSZ caught by the engine's handlers. So does a program that a thread of the library's own
#   starts through system(), while that thread itself blocks the termination signals the engine
#   takes (SIGTERM, SIGINT and, unless ignored at start, SIGHUP), as the engine's own threads do.
# - A session's end: SIGTERM to the game's whole process group while its Lua waits for a program
#   started in each of those ways (the library's too). The program ends, and so the call returns, and the game ends
#   with its save at exit and status 0, not by the 5-second bound (status 2, unsaved).
# - A session's end while a thread of the library's own waits in poll(): the thread never takes
#   the game's signals (no wait of its cut short), and the game ends with its save, in rounds.
# - SIGHUP ignored at start (nohup) stays ignored: the game plays on after it, and ends with its
#   save on SIGTERM.
# Usage: StartedPrograms.sh ORVANTE NATIVE_LIBRARY SCRATCH_FOLDER (the library:
# tests/platform/native/StartsPrograms.cpp)
set -u
# Job control: each game is a process group of its own, as a session's programs are, and
# nothing started in the background ignores SIGINT.
set -m
orvante=${1:?program}
native=${2:?native library}
work=${3:?scratch folder}
rm -rf "$work"
mkdir -p "$work"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

declare -a pids=()
trap 'for p in "${pids[@]}"; do kill -KILL -- -"$p" 2>/dev/null; done' EXIT

# start MODE COMMAND...: runs COMMAND in the background as the game is started in MODE.
start() {
  local mode=$1
  shift
  case $mode in
  plain) "$@" & ;;
  nohup) (trap '' HUP PIPE && exec "$@") & ;;
  esac
  pids+=($!)
}

new_game() { # new_game FOLDER: a small game folder with its native library
  mkdir -p "$1"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$1/system.ini"
  cp "$native" "$1/starts.so"
}

wait_for_line() { # wait_for_line FOLDER LINE: true once the game has logged LINE
  for _ in $(seq 600); do
    grep -q ": $2\$" "$1/out.txt" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

wait_for_end() { # wait_for_end PID: true once the process has ended (it is our child)
  for _ in $(seq 600); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# The standard signals (1 to 31) of a mask line; those above are the C library's own.
signals_of() { # signals_of FILE: "SigBlk: X SigIgn: Y" with X and Y as numbers
  local blocked ignored
  blocked=$(awk '/^SigBlk:/ {print $2}' "$1")
  ignored=$(awk '/^SigIgn:/ {print $2}' "$1")
  [ -n "$blocked" ] && [ -n "$ignored" ] || return 1
  echo "SigBlk: $((16#$blocked)) SigIgn: $((16#$ignored & 0x7fffffff))"
}

# 1. What a started program gets, for each way to start one and each way the game started.
probe='exec grep -E "^Sig(Blk|Ign):" /proc/self/status >'
for mode in plain nohup; do
  game="$work/probe_$mode"
  new_game "$game"
  {
    printf '[lua]\nfunction probe(e)\n'
    printf '  os.execute([[%s "%s/execute.txt"]])\n' "$probe" "$game"
    printf '  local f = io.popen([[%s "%s/popen.txt"]]) f:read("*a") f:close()\n' "$probe" "$game"
    printf '  e:callShellExecute{file = "/bin/sh", option = [[-c "%s %s/launcher.txt"]], block = true}\n' \
      "${probe//\"/\\\"}" "$game"
    printf 'end\n[/lua]\n[calllua function=probe]\n'
    printf '[callnative module=starts.so method=System param="%s %s/native.txt"]\n' "${probe//\"/\'}" "$game"
    printf '[callnative module=starts.so method=Fork param="%s/forked.txt"]\n' "$game"
    printf '[callnative module=starts.so method=StartThread param="%s"]\n' "$game"
    printf '[debugprint data=probed]\n'
  } >"$game/main.iet"
  start "$mode" sh -c "$probe \"$game/expected.txt\""
  wait $!
  start "$mode" "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1
  wait $!
  expected=$(signals_of "$game/expected.txt") || { fail "$mode: the shell beside the game read no signals"; continue; }
  case $expected in "SigBlk: 0 "*) ;; *) fail "$mode: the shell beside the game blocks signals: $expected" ;; esac
  for way in execute popen launcher native forked thread_program; do
    got=$(signals_of "$game/$way.txt") || { fail "$mode/$way: the program read no signals"; cat "$game/out.txt"; continue; }
    [ "$got" = "$expected" ] || fail "$mode/$way: the started program has '$got', not '$expected' as a program started beside the game"
  done
  # SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM and SIGXFSZ.
  caught=$(awk '/^SigCgt:/ {print $2}' "$game/forked.txt")
  [ -n "$caught" ] && (((16#$caught & 0x1005007) == 0)) ||
    fail "$mode/forked: the forked child has the engine's handlers: SigCgt: $caught"
  # SIGHUP (unless ignored at start), SIGINT and SIGTERM.
  blocked=$(awk '/^SigBlk:/ {print $2}' "$game/thread.txt")
  want=$((0x4002))
  [ "$mode" != plain ] || want=$((0x4003))
  [ -n "$blocked" ] && (((16#$blocked & 0x4003) == want)) ||
    fail "$mode/thread: the library's thread has 'SigBlk: $blocked', not blocking SIGTERM, SIGINT$([ "$mode" = plain ] && echo " and SIGHUP")"
done

# 2. SIGTERM to the game and the program it waits for, as at a session's end.
declare -A session=(
  [execute]='os.execute([[echo $$ >"PIDFILE"; exec sleep 300]])'
  [popen]='local f = io.popen([[echo $$ >"PIDFILE"; exec sleep 300]]) f:read("*a") f:close()'
  [launcher]='e:callShellExecute{file = "/bin/sh", option = [[-c "echo $$ >PIDFILE; exec sleep 300"]], block = true}'
  [native]='[callnative module=starts.so method=System param="echo $$ >PIDFILE; exec sleep 300"]'
)
declare -A game_pid=()
for way in "${!session[@]}"; do
  game="$work/session_$way"
  new_game "$game"
  body=${session[$way]//PIDFILE/$game/child.pid}
  if [ "$way" = native ]; then
    printf '[debugprint data=ready]\n%s\n[debugprint data=after]\n' "$body" >"$game/main.iet"
  else
    printf '[lua]\nfunction wait_on(e)\n%s\nend\n[/lua]\n[debugprint data=ready]\n[calllua function=wait_on]\n[debugprint data=after]\n' \
      "$body" >"$game/main.iet"
  fi
  start plain "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1
  game_pid[$way]=$!
done
for way in "${!session[@]}"; do
  game="$work/session_$way"
  for _ in $(seq 600); do
    [ -s "$game/child.pid" ] && break
    sleep 0.05
  done
  [ -s "$game/child.pid" ] || { fail "session/$way: the program never started"; cat "$game/out.txt"; continue; }
  kill -TERM -- -"${game_pid[$way]}"
done
for way in "${!session[@]}"; do
  game="$work/session_$way"
  [ -s "$game/child.pid" ] || continue
  wait_for_end "${game_pid[$way]}" || { fail "session/$way: the game still runs 30 s after SIGTERM"; continue; }
  wait "${game_pid[$way]}"
  status=$?
  [ "$status" = 0 ] || fail "session/$way: the game ended with $status, not 0 (its save at exit)"
  [ -f "$game/saveg.dat" ] || fail "session/$way: no save at exit"
  child=$(cat "$game/child.pid")
  ! kill -0 "$child" 2>/dev/null || fail "session/$way: the program it started ($child) outlived SIGTERM"
  [ "$failed" = 0 ] || cat "$game/out.txt"
done

# 3. A session's end while a thread of the library's own waits: its waits go on uncut, and the
# game keeps its save. Rounds side by side, as the kernel picks the thread that takes a signal.
declare -A thread_pid=()
for round in 1 2 3 4 5 6; do
  game="$work/thread$round"
  new_game "$game"
  printf '[callnative module=starts.so method=StartThread param="%s"]\n[debugprint data=ready]\n[wait time=100000]\n' \
    "$game" >"$game/main.iet"
  start plain "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1
  thread_pid[$round]=$!
done
for round in "${!thread_pid[@]}"; do
  wait_for_line "$work/thread$round" ready || fail "thread$round: the game never began"
done
for round in "${!thread_pid[@]}"; do
  kill -TERM -- -"${thread_pid[$round]}"
  kill -HUP -- -"${thread_pid[$round]}"
done
for round in "${!thread_pid[@]}"; do
  game="$work/thread$round"
  wait_for_end "${thread_pid[$round]}" || { fail "thread$round: the game still runs 30 s after SIGTERM"; continue; }
  wait "${thread_pid[$round]}"
  status=$?
  [ "$status" = 0 ] || fail "thread$round: the game ended with $status, not 0 (its save at exit)"
  [ -f "$game/saveg.dat" ] || fail "thread$round: no save at exit"
  [ ! -e "$game/eintr.txt" ] || fail "thread$round: a signal of the game's cut the library thread's wait short"
done

# 4. Under nohup, SIGHUP is no request to end: the game goes on ticking after it.
game="$work/nohup"
new_game "$game"
printf '*tick\n[debugprint data=tick]\n[wait time=200]\n[jump label=tick]\n' >"$game/main.iet"
start nohup "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1
nohup_pid=$!
if wait_for_line "$game" tick; then
  kill -HUP "$nohup_pid"
  before=$(grep -c ': tick$' "$game/out.txt")
  # Three waits of 200 ms after the signal: a request to end would have ended the game at the
  # first frame after it.
  for _ in $(seq 600); do
    [ "$(grep -c ': tick$' "$game/out.txt")" -ge $((before + 3)) ] && break
    kill -0 "$nohup_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ "$(grep -c ': tick$' "$game/out.txt")" -ge $((before + 3)) ] || fail "nohup: the game did not play on after SIGHUP"
  kill -TERM "$nohup_pid" 2>/dev/null
  wait_for_end "$nohup_pid" || fail "nohup: the game still runs 30 s after SIGTERM"
  wait "$nohup_pid"
  status=$?
  [ "$status" = 0 ] || fail "nohup: the game ended with $status, not 0"
  [ -f "$game/saveg.dat" ] || fail "nohup: no save at exit"
else
  fail "nohup: the game never ticked"
fi
[ "$failed" = 0 ] || cat "$game/out.txt"
exit "$failed"
