#!/usr/bin/env bash
# One wish to end is one request, however many signals carry it, whoever sends them and whichever
# thread of the game takes them: the game ends with its save at exit and status 0. Each is sent
# as its real senders send it, in many rounds, since each loses the save only in some rounds
# where the signals are counted apart:
# - launcher: a launcher script that passes SIGTERM on to the game, in a process group of their
#   own that gets one SIGTERM (a desktop session's end, `kill -- -PGID`): the game gets the
#   group's and the launcher's, a moment apart;
# - timeout: `timeout 2 orvante`, which sends SIGTERM to the game and then to its own group;
# - session: SIGTERM and then SIGHUP to the game's group, as a session's end sends them, while
#   the game's Lua waits in os.execute (the thread that starts a program takes signals then,
#   beside the thread that takes them always).
# Usage: OneWishToEnd.sh ORVANTE SCRATCH_FOLDER
set -u
orvante=${1:?program}
work=${2:?scratch folder}
rm -rf "$work"
mkdir -p "$work"

# Rounds of each way, and how many games run at once.
declare -A rounds=([launcher]=8 [timeout]=40 [session]=200)
at_once=8

new_game() { # new_game FOLDER SCRIPT
  mkdir -p "$1"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$1/system.ini"
  printf '%s' "$2" >"$1/main.iet"
}

wait_for() { # wait_for FILE PATTERN: true once FILE holds PATTERN (up to 30 s)
  for _ in $(seq 600); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# Each round runs in a session of its own (setsid), so that its group is its own to signal, and
# writes the game's status to its folder.
launcher() { # launcher FOLDER
  local game=$1
  new_game "$game" $'[debugprint data=ready]\n[wait time=100000]\n'
  setsid sh -c 'trap "kill -TERM \$pid" TERM; "$0" -gamedir "$1" >"$1/out.txt" 2>"$1/err.txt" & pid=$!
    wait $pid; s=$?; while kill -0 $pid 2>/dev/null; do wait $pid; s=$?; done; echo $s >"$1/status"' \
    "$orvante" "$game" &
  local group=$!
  if wait_for "$game/out.txt" ': ready$'; then
    kill -TERM -- -"$group"
  else
    kill -KILL -- -"$group"
  fi
  wait "$group"
}

timeout_round() { # timeout_round FOLDER
  local game=$1 try status
  new_game "$game" $'[debugprint data=ready]\n[wait time=100000]\n'
  for try in 1 2 3; do
    # --preserve-status: the game's own status, not timeout's 124; the signals are the same.
    setsid timeout --preserve-status 2 "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt"
    status=$?
    # Killed by the signal's default (128 + 15) before it said a word: a loaded machine had not
    # yet let the program reach the point where it takes signals. That round tells nothing of
    # them: it is played again.
    [ "$status" = 143 ] && [ ! -s "$game/out.txt" ] || break
    echo "timeout: $game: the program had not begun 2 s after its start; again"
  done
  echo "$status" >"$game/status"
}

session() { # session FOLDER
  local game=$1
  new_game "$game" "[lua]
function wait_on(e) os.execute([[echo \$\$ >\"$game/child.pid\"; exec sleep 300]]) end
[/lua]
[calllua function=wait_on]
"
  setsid "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt" &
  local group=$!
  if wait_for "$game/child.pid" '[0-9]'; then
    kill -TERM -- -"$group"
    # The game may be gone already, its save made.
    kill -HUP -- -"$group" 2>/dev/null
  else
    kill -KILL -- -"$group"
  fi
  wait "$group"
  echo $? >"$game/status"
}

trap 'pkill -KILL -f -- "-gamedir $work/" 2>/dev/null' EXIT
failed=0
for way in launcher timeout session; do
  running=0
  for round in $(seq "${rounds[$way]}"); do
    case $way in
    launcher) launcher "$work/$way$round" & ;;
    timeout) timeout_round "$work/$way$round" & ;;
    session) session "$work/$way$round" & ;;
    esac
    running=$((running + 1))
    if [ "$running" -ge "$at_once" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  lost=0
  for round in $(seq "${rounds[$way]}"); do
    game="$work/$way$round"
    status=$(cat "$game/status" 2>/dev/null)
    problems=()
    [ "$status" = 0 ] || problems+=("status ${status:-unknown}, not 0")
    [ -f "$game/saveg.dat" ] && [ -f "$game/system.dat" ] || problems+=("no save at exit")
    [ ! -s "$game/err.txt" ] || problems+=("standard error says '$(cat "$game/err.txt")'")
    ! grep -qE '再び求められた|5秒たっても' "$game/out.txt" || problems+=("the log says the game was cut short")
    if [ "${#problems[@]}" -gt 0 ]; then
      lost=$((lost + 1))
      # The first few in full; the rest by their first fault.
      if [ "$lost" -le 3 ]; then
        printf 'FAIL: %s round %s: %s\n' "$way" "$round" "${problems[0]}"
        printf '  %s\n' "${problems[@]:1}"
        cat "$game/out.txt"
      else
        echo "FAIL: $way round $round: ${problems[0]}"
      fi
    fi
  done
  echo "$way: $((rounds[$way] - lost)) of ${rounds[$way]} rounds ended with their save"
  [ "$lost" = 0 ] || failed=1
done
exit "$failed"
