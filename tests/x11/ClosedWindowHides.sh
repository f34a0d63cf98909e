#!/usr/bin/env bash
# The window goes as the game does, in a real X11 window: every fsync takes 1.5 s (a preloaded
# library), so the save at the end (saveg.dat and system.dat) takes 6 s. The window must leave
# the screen before that save begins: once a file of it is in the game folder (its temporary
# file first), the window must be off the screen, and it must be seen so while the game still
# runs; then the save lands (status 0, both files). No clock decides: a loaded machine may take
# its time over each step, but not change their order. The game ends by:
# - a close of the window (WM_DELETE_WINDOW, as a window manager sends it), on the software
#   renderer and on OpenGL;
# - a SIGTERM;
# - the game's own close handler that ends the script with "exit", on both renderers;
# - a close that the game's handler refuses: the window stays; a SIGTERM then ends the game.
# The games run side by side. Runs under xvfb-run.
# Usage: ClosedWindowHides.sh ORVANTE SLOW_FSYNC_LIBRARY CLOSE_WINDOW_PROGRAM SCRATCH_FOLDER
set -u
set -m
orvante=${1:?program}
slow=${2:?slow fsync library}
close=${3:?close-window program}
work=${4:?scratch folder}

# name | renderer | the end | the game's close handler
cases=(
  "close|-fsr|close|"
  "close_gl|-fgr|close|"
  "term|-fsr|TERM|"
  "exit|-fsr|close|exit"
  "exit_gl|-fgr|close|exit"
  "refused|-fsr|TERM|refuse"
)

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
state() { "$close" --state "${pid[$1]}"; }

rm -rf "$work"
declare -A pid=()
for row in "${cases[@]}"; do
  IFS='|' read -r name renderer _ handler <<<"$row"
  game="$work/$name"
  mkdir -p "$game"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$game/system.ini"
  {
    [ -z "$handler" ] || printf '[setonwindowbutton button=0 label=%s call=1]\n' "$handler"
    printf '[var name=g.played data=1]\n[debugprint data=ready]\n[wait time=100000]\n'
    printf '*exit\n[debugprint data=exiting]\n[exit]\n'
    printf '*refuse\n[debugprint data=refused]\n[return]\n'
  } >"$game/main.iet"
  SLOW_FSYNC_MS=1500 LD_PRELOAD=$slow "$orvante" -gamedir "$game" "$renderer" >"$game/out.txt" 2>&1 &
  pid[$name]=$!
done
trap 'for p in "${pid[@]}"; do kill -KILL -- -"$p" 2>/dev/null; done' EXIT

for name in "${!pid[@]}"; do
  for _ in $(seq 300); do
    grep -q ': ready$' "$work/$name/out.txt" 2>/dev/null && [ "$(state "$name")" = mapped ] && break
    sleep 0.1
  done
  if ! grep -q ': ready$' "$work/$name/out.txt" || [ "$(state "$name")" != mapped ]; then
    echo "FAIL: $name never showed its window"
    cat "$work/$name/out.txt"
    exit 1
  fi
done
for name in close_gl exit_gl; do
  grep -q 'レンダラー: OpenGL' "$work/$name/out.txt" || fail "$name: the game does not draw with OpenGL"
done

# A close that the game takes leaves its window as it is.
"$close" "${pid[refused]}" || fail "refused: no window to close"
sleep 1
grep -q ': refused$' "$work/refused/out.txt" || fail "refused: the game's handler did not run"
[ "$(state refused)" = mapped ] || fail "refused: the window went at a close that the game took"

# Whether the save at the end has begun: nothing else of these games writes before it.
saving() { compgen -G "$work/$1/*.tmp" >/dev/null || [ -e "$work/$1/saveg.dat" ] || [ -e "$work/$1/system.dat" ]; }

# The ends, then each window is watched until it is off the screen while its game still runs,
# it is seen on the screen after the save began, or the game has ended.
declare -A since=() seen=()
for row in "${cases[@]}"; do
  IFS='|' read -r name _ end _ <<<"$row"
  case $end in
  close) "$close" "${pid[$name]}" || fail "$name: no window to close" ;;
  TERM) kill -TERM "${pid[$name]}" ;;
  esac
  since[$name]=$(now_ms)
done
while [ "${#seen[@]}" -lt "${#cases[@]}" ]; do
  for row in "${cases[@]}"; do
    IFS='|' read -r name _ end _ <<<"$row"
    [ -z "${seen[$name]:-}" ] || continue
    # The folder first: a window seen on the screen after it was seen in it was still there
    # while the save was written.
    began=no
    saving "$name" && began=yes
    shown=$(state "$name")
    waited=$(($(now_ms) - since[$name]))
    if [ "$shown" = unmapped ]; then
      seen[$name]=yes
      echo "$name ($end): the window was seen gone $waited ms after the end was asked for"
    elif [ "$shown" = none ]; then
      seen[$name]=no
      fail "$name: the window stayed on the screen until the game ended"
    elif [ "$began" = yes ]; then
      seen[$name]=no
      fail "$name: the window is still on the screen while the save at the end is written ($waited ms after the end was asked for)"
    fi
  done
  sleep 0.05
done

limit=$(($(now_ms) + 30000))
for row in "${cases[@]}"; do
  IFS='|' read -r name _ end _ <<<"$row"
  game="$work/$name"
  while kill -0 "${pid[$name]}" 2>/dev/null && [ "$(now_ms)" -lt "$limit" ]; do sleep 0.1; done
  if kill -0 "${pid[$name]}" 2>/dev/null; then
    fail "$name: still running 30 s after the end"
    cat "$game/out.txt"
    continue
  fi
  wait "${pid[$name]}"
  got=$?
  [ "$got" = 0 ] || fail "$name: status $got, not 0"
  for file in saveg.dat system.dat; do
    [ "$(head -c 3 "$game/$file" 2>/dev/null)" = BOW ] || fail "$name: the save at the end did not write $file"
  done
  case $name in exit*) grep -q ': exiting$' "$game/out.txt" || fail "$name: the game's handler did not end it" ;; esac
done
[ "$failed" = 0 ] || exit 1
