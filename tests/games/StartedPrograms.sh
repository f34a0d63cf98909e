#!/usr/bin/env bash
# Programs that a game starts start as the game itself was started, and the end of a desktop
# session, which sends SIGTERM to every process, ends them and still lets the game save.
# - What a started program gets: Lua's os.execute and io.popen, callShellExecute, and a game's
#   native library, from its call and from a thread of its own, by every way a library or a
#   runtime in it starts one (system(), the C library's own system() looked up past the
#   program's through dlsym and dlopen, popen, posix_spawn, posix_spawnp, fork, vfork and clone,
#   each with exec), each run a program that reads its own signal mask and ignored signals.
#   Nothing may be blocked, and the signals ignored are those ignored by a shell started beside
#   the game in the same way: none for a plain start; SIGHUP and SIGPIPE when the game was
#   started with them ignored (nohup). The engine blocks SIGTERM in its main thread and LuaSocket
#   ignores SIGPIPE: neither may reach the program. A child that the library forks (and that
#   starts no program) gets the same, and none of SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE and
#   SIGXFSZ caught by the engine's handlers. A thread of the library's own blocks none of the
#   termination signals either. A library bound to the C library's first posix_spawn gets that
#   one's way: a file without "#!" is run by the shell.
# - A session's end: SIGTERM to the game's whole process group while its Lua, or its library
#   (from its call, or from a thread it waits for), waits for a program started in each of
#   those ways. The program ends, and so the call returns, and the game ends with its save at
#   exit and status 0, not by the 5-second bound (status 2, unsaved).
# - A session's end while a thread of the library's own waits in poll(): the game ends with its
#   save, in rounds (the thread may take a signal and see its wait cut short; that is allowed).
# - While Lua waits in os.execute, SIGINT and SIGQUIT are the program's alone, whatever a thread
#   of the library's does meanwhile (it starts programs all the while): SIGINT to the game alone
#   does nothing, Ctrl+C (SIGINT to the group) and SIGQUIT to the group end the program, and the
#   game goes on after it and ends by its script with its save. A program started by another
#   thread while os.execute (or a library's system()) waits still begins with the answers the
#   game was started with.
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
. "$(dirname "$0")/../support/signals.sh"
rm -rf "$work"
mkdir -p "$work"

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



# 1. What a started program gets, for each way to start one and each way the game started.
probe='exec grep -E "^Sig(Blk|Ign):" /proc/self/status >'
# The ways a library starts a program (tests/platform/native/StartsPrograms.cpp, RunBy), each
# from the call (Start) and from a thread of its own (StartInThread).
native_ways="system libc_next libc_open popen posix_spawn posix_spawnp fork vfork clone"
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
    for way in $native_ways; do
      for from in Start StartInThread; do
        printf '[callnative module=starts.so method=%s param="%s %s %s/%s_%s.txt"]\n' \
          "$from" "$way" "${probe//\"/\'}" "$game" "$from" "$way"
      done
    done
    # A file without "#!", which only the shell runs.
    printf 'touch "%s/old_spawn.txt"\n' "$game" >"$game/old_spawn"
    chmod +x "$game/old_spawn"
    printf '[callnative module=starts.so method=SpawnAsOfOld param="%s/old_spawn"]\n' "$game"
    printf '[debugprint data=probed]\n'
  } >"$game/main.iet"
  start "$mode" sh -c "$probe \"$game/expected.txt\""
  wait $!
  start "$mode" "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1
  wait $!
  expected=$(signals_of "$game/expected.txt") || { fail "$mode: the shell beside the game read no signals"; continue; }
  case $expected in "SigBlk: 0 "*) ;; *) fail "$mode: the shell beside the game blocks signals: $expected" ;; esac
  ways="execute popen launcher native forked thread_program"
  for way in $native_ways; do ways+=" Start_$way StartInThread_$way"; done
  for way in $ways; do
    got=$(signals_of "$game/$way.txt") || { fail "$mode/$way: the program read no signals"; cat "$game/out.txt"; continue; }
    [ "$got" = "$expected" ] || fail "$mode/$way: the started program has '$got', not '$expected' as a program started beside the game"
  done
  # SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM and SIGXFSZ.
  caught=$(awk '/^SigCgt:/ {print $2}' "$game/forked.txt")
  [ -n "$caught" ] && (((16#$caught & 0x1005007) == 0)) ||
    fail "$mode/forked: the forked child has the engine's handlers: SigCgt: $caught"
  # SIGHUP, SIGINT and SIGTERM.
  blocked=$(awk '/^SigBlk:/ {print $2}' "$game/thread.txt")
  [ -n "$blocked" ] && (((16#$blocked & 0x4003) == 0)) ||
    fail "$mode/thread: the library's thread has 'SigBlk: $blocked', blocking termination signals"
  # The C library's first posix_spawn runs a file without "#!" through the shell (x86-64 has one).
  # AddressSanitizer's runtime, in the sanitized build, takes every version of posix_spawn for
  # its own and runs the current one.
  if [ "$(uname -m)" = x86_64 ] && ! nm -D "$orvante" | grep -q ' __asan_init$' && [ ! -e "$game/old_spawn.txt" ]; then
    fail "$mode/old_spawn: the file without #! did not run, as the C library's first posix_spawn runs it"
  fi
done

# 2. SIGTERM to the game and the program it waits for, as at a session's end.
declare -A session=(
  [execute]='os.execute([[echo $$ >"PIDFILE"; exec sleep 300]])'
  [popen]='local f = io.popen([[echo $$ >"PIDFILE"; exec sleep 300]]) f:read("*a") f:close()'
  [launcher]='e:callShellExecute{file = "/bin/sh", option = [[-c "echo $$ >PIDFILE; exec sleep 300"]], block = true}'
  [native]='[callnative module=starts.so method=System param="echo $$ >PIDFILE; exec sleep 300"]'
)
for way in $native_ways; do
  for from in Start StartInThread; do
    session[${from}_$way]="[callnative module=starts.so method=$from param=\"$way echo \$\$ >PIDFILE; exec sleep 300\"]"
  done
done
declare -A game_pid=()
for way in "${!session[@]}"; do
  game="$work/session_$way"
  new_game "$game"
  body=${session[$way]//PIDFILE/$game/child.pid}
  if [[ $way = native || $way = Start* ]]; then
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
  wait_for_file "$game/child.pid" || { fail "session/$way: the program never started"; cat "$game/out.txt"; continue; }
  kill -TERM -- -"${game_pid[$way]}"
done
for way in "${!session[@]}"; do
  game="$work/session_$way"
  [ -s "$game/child.pid" ] || continue
  ended_with_save "session/$way" "${game_pid[$way]}" "$game" SIGTERM
  child=$(cat "$game/child.pid")
  ! kill -0 "$child" 2>/dev/null || fail "session/$way: the program it started ($child) outlived SIGTERM"
  [ "$failed" = 0 ] || cat "$game/out.txt"
done

# 3. A session's end while a thread of the library's own waits: the game keeps its save. Rounds
# side by side, as the kernel picks the thread that takes a signal.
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
  ended_with_save "thread$round" "${thread_pid[$round]}" "$game" SIGTERM
done

# 4. While Lua waits in os.execute, SIGINT and SIGQUIT are the program's alone, while a thread of
# the library's own starts programs (popen) all the while; the game goes on after the program
# and ends by its script, which logs "end" only if no request to end came.
ulimit -c 0
declare -A held=()
for row in int_alone ctrl_c quit; do
  game="$work/$row"
  new_game "$game"
  printf '[callnative module=starts.so method=RunOn param=popen]\n[lua]\nfunction wait_on(e)\n' >"$game/main.iet"
  printf '  os.execute([[echo $$ >"%s/child.pid"; exec sleep 300]])\nend\n[/lua]\n' "$game" >>"$game/main.iet"
  printf '[debugprint data=ready]\n[calllua function=wait_on]\n[wait time=300]\n[debugprint data=end]\n' >>"$game/main.iet"
  start plain "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1
  held[$row]=$!
done
# Programs that other threads start meanwhile: the library's while Lua waits in os.execute, and
# Lua's io.popen while the library's thread waits in system().
game="$work/while_execute"
new_game "$game"
{
  printf '[callnative module=starts.so method=ProbeWhile param="%s"]\n' "$game"
  printf '[lua]\nfunction wait_on(e)\n  os.execute([[touch "%s/executing"; i=0; ' "$game"
  printf 'until [ -e "%s/done" ] || [ $i -ge 1200 ]; do sleep 0.05; i=$((i+1)); done]])\nend\n[/lua]\n' "$game"
  printf '[calllua function=wait_on]\n[debugprint data=end]\n'
} >"$game/main.iet"
start plain "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1
held[while_execute]=$!
game="$work/while_system"
new_game "$game"
{
  printf '[callnative module=starts.so method=Background param="system echo $$ >%s/system.pid; exec sleep 300"]\n' "$game"
  printf '[lua]\nfunction probe(e)\n'
  printf '  for i = 1, 1200 do local f = io.open("%s/system.pid") local t = f and f:read("*a") or "" ' "$game"
  printf 'if f then f:close() end if t ~= "" then break end socket.sleep(0.05) end\n'
  printf '  local f = io.popen([[%s "%s/while_popen.txt"]]) f:read("*a") f:close()\n' "$probe" "$game"
  printf '  os.execute([[kill $(cat "%s/system.pid")]])\nend\n[/lua]\n' "$game"
  printf '[calllua function=probe]\n[debugprint data=end]\n'
} >"$game/main.iet"
start plain "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1
held[while_system]=$!

for row in int_alone ctrl_c quit; do
  game="$work/$row"
  wait_for_file "$game/child.pid" || { fail "$row: the program never started"; cat "$game/out.txt"; continue; }
  case $row in
  int_alone) kill -INT "${held[$row]}" ;;
  ctrl_c) kill -INT -- -"${held[$row]}" ;;
  quit) kill -QUIT -- -"${held[$row]}" ;;
  esac
done
# Past the 5 seconds that a request to end would give the game before ending it anyway.
sleep 6
game="$work/int_alone"
if [ -s "$game/child.pid" ]; then
  kill -0 "${held[int_alone]}" 2>/dev/null || fail "int_alone: SIGINT to the game while os.execute waits ended it"
  kill -TERM "$(cat "$game/child.pid")" 2>/dev/null
fi
expected=$(signals_of "$work/probe_plain/expected.txt")
for row in "${!held[@]}"; do
  game="$work/$row"
  bad=0
  ended_with_save "$row" "${held[$row]}" "$game" "its program ended" || bad=1
  grep -q ': end$' "$game/out.txt" || { fail "$row: the script did not go on to its end: the game was asked to end"; bad=1; }
  [ "$bad" = 0 ] || tail -5 "$game/out.txt"
done
for file in while_execute/while_{system,popen,posix_spawn,fork,vfork,clone}.txt while_system/while_popen.txt; do
  got=$(signals_of "$work/$file") || { fail "$file: the program read no signals"; continue; }
  [ "$got" = "$expected" ] ||
    fail "$file: the program started while another thread waits for a shell has '$got', not '$expected'"
done

# 5. Under nohup, SIGHUP is no request to end: the game goes on ticking after it.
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
  ended_with_save nohup "$nohup_pid" "$game" SIGTERM
else
  fail "nohup: the game never ticked"
fi
[ "$failed" = 0 ] || cat "$game/out.txt"
exit "$failed"
