#!/usr/bin/env bash
# The end of a game on a slow disk, in a real X11 window: each fsync takes 1.5 s (a preloaded
# library), so writing saveg.dat and system.dat (a file and its folder each) takes 6 s, past the
# 5 seconds that a request to end gives the script and its Lua. The engine's own writing is
# never cut short by them:
# - a close of the window, a SIGTERM, or a close and then the desktop's SIGTERM: both files
#   land and the game ends with status 0;
# - an onSave hook that takes 4 s and then the slow writing: the bound counted the hook, not
#   the disk, and both files land;
# - a game that saves a slot every 0.1 s, asked to end while it writes one (9 s): the slot's
#   save ends, then the save at exit, status 0, and the next start reads both counters grown;
# - a close and then two SIGTERMs, or two SIGTERMs: the second signal ends the game at once,
#   status 2, its line says that the save was cut short, and standard error names the files
#   not written whatever the debug level (at 0 and 1 too, and during an onSave hook, before
#   the save began);
# - a disk that stops answering (fsync waits 60 s, the waiting thread taking no signal): the
#   second SIGTERM, or a SIGINT after it, ends the game within a second, status 2;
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

# name | fsync ms ("deaf": 60 s, taking no signal) | debug level | requests | status | files after |
# line on standard output ("" none of the end) | files that standard error says were lost | the game
cases=(
  "close|1500|2|close|0|saveg.dat system.dat|||"
  "term|1500|2|TERM|0|saveg.dat system.dat|||"
  "close_term|1500|2|close TERM|0|saveg.dat system.dat|||"
  "slow_hook|1500|2|TERM|0|saveg.dat system.dat|||hook"
  "slots|1500|2|TERM|0|saveg.dat system.dat|||slots"
  "close_term_term|1500|2|close TERM TERM|2||$cut|saveg.dat system.dat|"
  "term_term|1500|2|TERM TERM|2||$cut|saveg.dat system.dat|"
  "term_term_level1|1500|1|TERM TERM|2|||saveg.dat system.dat|"
  "hook_term_term_level0|1500|0|TERM TERM|2|||autosave.dat saveg.dat system.dat|hook"
  "deaf_term_term|deaf|2|TERM TERM|2||$cut|saveg.dat system.dat|"
  "deaf_term_int|deaf|2|TERM INT|2||$cut|saveg.dat system.dat|"
  "finaliser|0|2|TERM|2|saveg.dat system.dat|$late_saved||finaliser"
)

fail() {
  echo "FAIL: $*"
  failed=1
  bad=1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The one line of a lost save at exit: each file with why it was not written.
lost_line() { # lost_line GAME_FOLDER FILES...
  local folder=$1 files=""
  shift
  for file in "$@"; do files+="${files:+、}$file（ゲームの終了が再び求められました）"; done
  echo "orvante: セーブエラー: 終了時のセーブを書き込めませんでした: $files。セーブフォルダ: $folder。前のファイルはそのまま残ります"
}

rm -rf "$work"
declare -A pid=() asked=()
for row in "${cases[@]}"; do
  IFS='|' read -r name ms level requests status files line lost kind <<<"$row"
  game="$work/$name"
  mkdir -p "$game"
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=%s\n' "$level" >"$game/system.ini"
  {
    case $kind in
    hook)
      printf '[lua]\nfunction slow(e) local t = socket.gettime() while socket.gettime() - t < 4 do socket.sleep(0.05) end end\n'
      printf 'function setup(e) e:setEventHandler{onSave = "slow"} end\n[/lua]\n[autosave allow=1]\n[calllua function=setup]\n'
      ;;
    finaliser)
      printf '[lua]\nkeep = newproxy(true)\ngetmetatable(keep).__gc = function() while true do end end\n[/lua]\n'
      ;;
    slots)
      # The counters grow at each start; the second start says them and ends.
      printf '[var name=g.n data="$g.n+1"]\n[var name=s.n data="$s.n+1"]\n'
      printf '[debugprint data="$'"'"'counters '"'"'+g.n+'"'"' '"'"'+s.n"]\n[if estimate="$g.n>1"]\n[debugprint data=again]\n[else]\n'
      printf '[debugprint data=ready]\n[loop estimate=1]\n[save file=slot.dat]\n[wait time=100]\n[/loop]\n[/if]\n'
      ;;
    esac
    [ "$kind" = slots ] || printf '[var name=g.played data=1]\n[debugprint data=ready]\n[wait time=100000]\n'
  } >"$game/main.iet"
  if [ "$ms" = deaf ]; then
    SLOW_FSYNC_DEAF=1 SLOW_FSYNC_MS=60000 LD_PRELOAD=$slow "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt" &
  else
    SLOW_FSYNC_MS=$ms LD_PRELOAD=$slow "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt" &
  fi
  pid[$name]=$!
done
trap 'for p in "${pid[@]}"; do kill -KILL -- -"$p" 2>/dev/null; done' EXIT

for name in "${!pid[@]}"; do
  for _ in $(seq 300); do
    grep -q ': ready$' "$work/$name/out.txt" 2>/dev/null && break
    sleep 0.1
  done
  grep -q ': ready$' "$work/$name/out.txt" || { echo "FAIL: $name never began"; cat "$work/$name/"*.txt; exit 1; }
done

# The requests of every game, a step of 0.3 s apart.
for step in 0 1 2; do
  for row in "${cases[@]}"; do
    IFS='|' read -r name _ _ requests _ <<<"$row"
    read -r -a each <<<"$requests"
    request=${each[$step]:-}
    case $request in
    close) "$close" "${pid[$name]}" || echo "FAIL: $name has no window to close" ;;
    TERM | INT) kill "-$request" "${pid[$name]}" ;;
    esac
    [ -z "$request" ] || asked[$name]=$(now_ms)
  done
  sleep 0.3
done

failed=0
# The games on a disk that does not answer end within a second of their second signal.
for row in "${cases[@]}"; do
  IFS='|' read -r name ms _ requests _ <<<"$row"
  [ "$ms" = deaf ] || continue
  while kill -0 "${pid[$name]}" 2>/dev/null && [ "$(now_ms)" -lt $((asked[$name] + 1000)) ]; do sleep 0.02; done
  ! kill -0 "${pid[$name]}" 2>/dev/null || fail "$name: still running 1 s after its last request ($requests)"
done

limit=$(($(now_ms) + 30000))
for row in "${cases[@]}"; do
  IFS='|' read -r name ms level requests status files line lost kind <<<"$row"
  game="$work/$name"
  bad=0
  while kill -0 "${pid[$name]}" 2>/dev/null && [ "$(now_ms)" -lt "$limit" ]; do sleep 0.1; done
  if kill -0 "${pid[$name]}" 2>/dev/null; then
    fail "$name: still running 30 s after its requests"
    cat "$game/out.txt" "$game/err.txt"
    continue
  fi
  wait "${pid[$name]}"
  got=$?
  echo "$name ($requests, fsync $ms ms, level $level): status $got"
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
  [ "$level" -ge 2 ] || [ "$(grep -vc ': ready$' "$game/out.txt")" = 0 ] || fail "$name: the log at level $level says more than its script"
  expected=""
  # shellcheck disable=SC2086 # the files are words
  [ -z "$lost" ] || expected=$(lost_line "$game" $lost)
  [ "$(cat "$game/err.txt")" = "$expected" ] || fail "$name: standard error is not '$expected'"
  if [ "$kind" = slots ]; then
    [ "$(head -c 3 "$game/slot.dat")" = BOW ] || fail "$name: slot.dat is no save"
    grep -qF 'counters 1 1' "$game/out.txt" || fail "$name: the first start did not count 1 1"
    SDL_VIDEODRIVER=dummy "$orvante" -gamedir "$game" >"$game/again.txt" 2>&1
    grep -qF 'counters 2 2' "$game/again.txt" || fail "$name: the next start does not read both counters grown: $(cat "$game/again.txt")"
  fi
  [ "$bad" = 0 ] || cat "$game/out.txt" "$game/err.txt"
done
[ "$failed" = 0 ] || exit 1
