#!/usr/bin/env bash
# The save at exit on a slow disk, in a real X11 window: each fsync takes 1.5 s (a preloaded
# library), so writing saveg.dat and system.dat (a file and its folder each) takes 6 s, past the
# 5 seconds that a request to end gives the script and its Lua. The engine's own writing is
# never cut short by them:
# - a close of the window, a SIGTERM, or a close and then the desktop's SIGTERM: both files
#   land and the game ends with status 0;
# - an onSave hook that takes 4 s and then the slow writing: the bound counted the hook, not
#   the disk, and both files land;
# - a close and then two SIGTERMs, or two SIGTERMs: the second signal ends the game at once,
#   status 2, and its line says that the save was cut short;
# - a script that still runs after its save (a finaliser that never returns): the deadline
#   ends it, status 2, and its line says that the save was written.
# The games run side by side. Runs under xvfb-run. Usage: SlowDiskExit.sh ORVANTE SLOW_FSYNC_LIBRARY
# CLOSE_WINDOW_PROGRAM SCRATCH_FOLDER
set -u
set -m
orvante=${1:?program}
slow=${2:?slow fsync library}
close=${3:?close-window program}
work=${4:?scratch folder}

cut='ゲームの終了が再び求められたため、終了時のセーブを書き終える前に打ち切りました'
late_saved='ゲームの終了が求められてから5秒たっても終了処理が終わらないため、打ち切りました。終了時のセーブは書き込みました'
unsaved='終了時のセーブをせずに'

# name | fsync ms | requests | status | files after | line ("" none of the end) | Lua of the game
cases=(
  "close|1500|close|0|saveg.dat system.dat||"
  "term|1500|TERM|0|saveg.dat system.dat||"
  "close_term|1500|close TERM|0|saveg.dat system.dat||"
  "slow_hook|1500|TERM|0|saveg.dat system.dat||hook"
  "close_term_term|1500|close TERM TERM|2||$cut|"
  "term_term|1500|TERM TERM|2||$cut|"
  "finaliser|0|TERM|2|saveg.dat system.dat|$late_saved|finaliser"
)

fail() {
  echo "FAIL: $*"
  failed=1
  bad=1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

rm -rf "$work"
declare -A pid=()
for row in "${cases[@]}"; do
  IFS='|' read -r name ms requests status files line lua <<<"$row"
  game="$work/$name"
  mkdir -p "$game"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$game/system.ini"
  {
    case $lua in
    hook)
      printf '[lua]\nfunction slow(e) local t = socket.gettime() while socket.gettime() - t < 4 do socket.sleep(0.05) end end\n'
      printf 'function setup(e) e:setEventHandler{onSave = "slow"} end\n[/lua]\n[autosave allow=1]\n[calllua function=setup]\n'
      ;;
    finaliser)
      printf '[lua]\nkeep = newproxy(true)\ngetmetatable(keep).__gc = function() while true do end end\n[/lua]\n'
      ;;
    esac
    printf '[var name=g.played data=1]\n[debugprint data=ready]\n[wait time=100000]\n'
  } >"$game/main.iet"
  SLOW_FSYNC_MS=$ms LD_PRELOAD=$slow "$orvante" -gamedir "$game" >"$game/out.txt" 2>&1 &
  pid[$name]=$!
done
trap 'for p in "${pid[@]}"; do kill -KILL -- -"$p" 2>/dev/null; done' EXIT

for name in "${!pid[@]}"; do
  for _ in $(seq 300); do
    grep -q ': ready$' "$work/$name/out.txt" 2>/dev/null && break
    sleep 0.1
  done
  grep -q ': ready$' "$work/$name/out.txt" || { echo "FAIL: $name never began"; cat "$work/$name/out.txt"; exit 1; }
done

# The requests of every game, a step of 0.3 s apart.
for step in 0 1 2; do
  for row in "${cases[@]}"; do
    IFS='|' read -r name _ requests _ <<<"$row"
    read -r -a asked <<<"$requests"
    request=${asked[$step]:-}
    case $request in
    close) "$close" "${pid[$name]}" || echo "FAIL: $name has no window to close" ;;
    TERM) kill -TERM "${pid[$name]}" ;;
    esac
  done
  sleep 0.3
done

failed=0
limit=$(($(now_ms) + 30000))
for row in "${cases[@]}"; do
  IFS='|' read -r name ms requests status files line _ <<<"$row"
  game="$work/$name"
  bad=0
  while kill -0 "${pid[$name]}" 2>/dev/null && [ "$(now_ms)" -lt "$limit" ]; do sleep 0.1; done
  if kill -0 "${pid[$name]}" 2>/dev/null; then
    fail "$name: still running 30 s after its requests"
    cat "$game/out.txt"
    continue
  fi
  wait "${pid[$name]}"
  got=$?
  echo "$name ($requests, fsync $ms ms): status $got"
  [ "$got" = "$status" ] || fail "$name: status $got, not $status"
  left=$(cd "$game" && ls -A saveg.dat system.dat 2>/dev/null | tr '\n' ' ')
  [ "$left" = "${files:+$files }" ] || fail "$name: the save at exit left '${left}', not '${files}'"
  for file in $files; do
    [ "$(head -c 3 "$game/$file")" = BOW ] || fail "$name: $file is no save"
  done
  if [ -n "$line" ]; then
    grep -qF -- "$line" "$game/out.txt" || fail "$name: the log does not say \"$line\""
  else
    ! grep -q '打ち切りました' "$game/out.txt" || fail "$name: the log says the game was cut short"
  fi
  [ -z "$files" ] || ! grep -qF -- "$unsaved" "$game/out.txt" || fail "$name: the log says the save was not made"
  [ "$bad" = 0 ] || cat "$game/out.txt"
done
[ "$failed" = 0 ] || exit 1
