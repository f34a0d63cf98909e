#!/usr/bin/env bash
# Programs that a game's E-mote runtime library starts start as the game itself was started, and
# the end of a desktop session (SIGTERM to the game's process group) ends them while the game
# waits for them, and still lets the game save. The runtime (tests/platform/native/EmoteDriver.cpp)
# makes a thread in one of its functions, starts the program from it and waits for it:
# - loading: its entry point, at the game's first character, by popen();
# - layer: its device's CreatePlayer, which the character's layer calls, by posix_spawn();
# - later_popen, later_posix_spawn: a player's playTimeline, which the script calls through the
#   class "IEmotePlayer", by popen() and by posix_spawn().
# The program (a shell that writes its process id and then becomes `sleep`) has nothing blocked
# and the signals ignored that a shell started beside the game has ignored; after SIGTERM to the
# group the game ends with status 0, its save at exit and nothing on standard error, and the
# program has ended. The games draw on the GPU renderer (-fgr), where characters have players.
# Usage: EmotePrograms.sh ORVANTE EMOTE_DRIVER SCRATCH_FOLDER
set -u
# Job control: each game is a process group of its own, as a session's programs are.
set -m
orvante=${1:?program}
driver=${2:?E-mote runtime library}
work=${3:?scratch folder}
. "$(dirname "$0")/../support/signals.sh"
rm -rf "$work"
mkdir -p "$work"

declare -a all=()
trap 'for p in "${all[@]}"; do kill -KILL -- -"$p" 2>/dev/null; done' EXIT

sh -c "exec grep -E '^Sig(Blk|Ign):' /proc/self/status >'$work/expected.txt'" &
wait $!
expected=$(signals_of "$work/expected.txt") || { echo "FAIL: the shell beside the games read no signals"; exit 1; }

declare -A pid=()
for row in loading layer later_popen later_posix_spawn; do
  game="$work/$row"
  mkdir -p "$game"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$game/system.ini"
  cp "$driver" "$game/emotedriver.so"
  program="echo \$\$ >'$game/child.pid'; exec sleep 300"
  data="rect -4 -2 4 2 30c060"
  play=""
  case $row in
  loading) echo "popen $program" >"$game/emotedriver.start" ;;
  layer) data="start posix_spawn $program" ;;
  later_*) play="if p then p:playTimeline([[start ${row#later_} $program]], 0) end" ;;
  esac
  echo "$data" >"$game/chara.dat"
  {
    printf '[lua]\nfunction make(e)\n'
    printf '  local p = e:createEmoteLayer{id = "chara", files = {"chara.dat"}, width = 16, height = 16}\n'
    printf '  %s\nend\n[/lua]\n' "$play"
    printf '[debugprint data=ready]\n[calllua function=make]\n[debugprint data=after]\n[wait time=100000]\n'
  } >"$game/main.iet"
  "$orvante" -gamedir "$game" -fgr >"$game/out.txt" 2>"$game/err.txt" &
  pid[$row]=$!
  all+=($!)
done

for row in "${!pid[@]}"; do
  game="$work/$row"
  wait_for_file "$game/child.pid" || { fail "$row: the program never started"; tail -5 "$game/out.txt"; continue; }
  # Once the shell has become the program.
  child=$(cat "$game/child.pid")
  for _ in $(seq 600); do
    [ "$(cat "/proc/$child/comm" 2>/dev/null)" = sleep ] && break
    sleep 0.05
  done
  got=$(signals_of "/proc/$child/status") || got="nothing (the program is gone)"
  [ "$got" = "$expected" ] || fail "$row: the program has '$got', not '$expected' as a program started beside the game"
  kill -TERM -- -"${pid[$row]}"
done

for row in "${!pid[@]}"; do
  game="$work/$row"
  [ -s "$game/child.pid" ] || continue
  bad=0
  ended_with_save "$row" "${pid[$row]}" "$game" SIGTERM || bad=1
  [ ! -s "$game/err.txt" ] || { fail "$row: standard error is not empty: $(head -c 300 "$game/err.txt")"; bad=1; }
  child=$(cat "$game/child.pid")
  ! kill -0 "$child" 2>/dev/null || { fail "$row: the program it started ($child) outlived SIGTERM"; bad=1; }
  [ "$bad" = 0 ] || tail -5 "$game/out.txt"
done
exit "$failed"
