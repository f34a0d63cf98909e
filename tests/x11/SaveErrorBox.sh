#!/usr/bin/env bash
# The save-error box and the end of the game in a real X11 window, where SDL shows the box
# from a process of its own. On a disk where every write fails (a file size limit of 0):
# 1. Asked to end while it waits, the game's save at exit fails and is logged, not asked about
#    in a box: the game ends on the one SIGTERM with status 0, and nothing of it is left.
# 2. A save in play fails and the box is up: SIGTERM twice, a second apart, ends the game at
#    once (status 2), and the box's process goes with it.
# Runs under xvfb-run. Usage: SaveErrorBox.sh ORVANTE WORK_FOLDER
set -u
# Job control: the game is a process group of its own, the box's process with it.
set -m
orvante=${1:?program}
work=${2:?work folder}
. "$(dirname "$0")/../support/signals.sh"

fail() {
  echo "FAIL: $*"
  cat "$work/out.txt"
  exit 1
}

# The live processes of the game in its group: the game and a box's process, a copy of it (a
# zombie that no one has reaped yet is gone).
alive() { ps -eo pgid=,stat=,comm= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ && $3 == "orvante"' | wc -l; }
# The box by its title: xdotool's search by name does not find SDL's box, its search by class
# does, and getwindowname reads the title. An X server without Japanese fonts gets the box in
# English (MessageBoxFonts.sh).
box_up() {
  local window name
  for window in $(xdotool search --class '' 2>/dev/null); do
    name=$(xdotool getwindowname "$window" 2>/dev/null)
    [[ $name == セーブエラー || $name == "Orvante: save error" ]] && return 0
  done
  return 1
}

# run SCRIPT: the game on the full disk, in the background; sets pid. Its log goes through a
# pipe, which the size limit does not cut.
run() {
  rm -rf "$work"
  mkdir -p "$work"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$work/system.ini"
  printf "$1" >"$work/main.iet"
  (
    trap '' XFSZ
    ulimit -f 0
    exec "$orvante" -gamedir "$work"
  ) > >(cat >"$work/out.txt") 2>&1 &
  pid=$!
  trap 'kill -KILL -- -"$pid" 2>/dev/null' EXIT
  for _ in $(seq 200); do
    grep -q ': waiting$' "$work/out.txt" && return
    sleep 0.1
  done
  fail "the game never began"
}

# ended LIMIT_TENTHS: waits for the game's end; its status, or 255 when it runs on.
ended() {
  for _ in $(seq "$1"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && return 255
  wait "$pid"
}

run '[debugprint data=waiting]\n[wait time=100000]\n'
kill -TERM "$pid"
ended 40
status=$?
[ "$status" = 0 ] || fail "the game asked to end while it waited ended with $status"
# A warning, at level 2: a full disk is no fault of the script.
grep -q 'セーブファイル saveg.dat を書き込めません' "$work/out.txt" || fail "the failed save at exit is not logged"
[ "$(alive "$pid")" = 0 ] || fail "processes of the game are left"
! box_up || fail "a box is up"
echo "the save at exit failed: logged, and the game ended on the one request"

run '[debugprint data=waiting]\n[save file=a.dat]\n[debugprint data=saved]\n'
for _ in $(seq 100); do
  box_up && break
  sleep 0.1
done
box_up || fail "no box came up"
[ "$(alive "$pid")" = 2 ] || fail "the box has no process of its own"
kill -TERM "$pid"
# A second request: a second or more after the first was taken.
taken TERM "$pid"
sleep 1.2
kill -TERM "$pid"
ended 20
status=$?
[ "$status" = 2 ] || fail "the game with the box up ended with $status on two requests"
for _ in $(seq 20); do
  [ "$(alive "$pid")" = 0 ] && break
  sleep 0.1
done
[ "$(alive "$pid")" = 0 ] && ! box_up || fail "the box outlived the game"
echo "a box in play: two requests ended the game at once, and the box went with it"
