#!/usr/bin/env bash
# The end of a game on a slow disk, in a real X11 window: each fsync takes 1.5 s (a preloaded
# library), so writing saveg.dat and system.dat (a file and its folder each) takes 6 s, past the
# 5 seconds that a request to end gives the script and its Lua. Each game starts with an old
# saveg.dat and system.dat (counters 1) and counts to 2; a game of its own reads the files
# afterwards, so each file is told new, old, or broken. The engine's own writing is never cut
# short by the requests:
# - a close of the window, a SIGTERM, or a close and then the desktop's SIGTERM: both files
#   are new and the game ends with status 0;
# - an onSave hook that takes 2 s and then the slow writing: the bound counted the hook, not
#   the disk, and the files are new (2 s, so that the hook still ends within the 5 seconds
#   when a loaded machine starts it a second or more after the signal);
# - a game that saves a slot every 0.1 s, asked to end while it writes one (9 s): the slot's
#   save ends, then the save at exit, status 0, and both files are new;
# - a close and then two SIGTERMs, or two SIGTERMs: the second signal ends the game at once,
#   status 2, and whenever it came (before the save at exit, during a file's fsync, during the
#   folder's fsync after a rename: a row makes only that one slow, another only the last file's,
#   or after the last file) every file is whole, old or new, standard error names exactly the
#   files whose new copy is not in place, whatever the debug level (at 0 and 1 too, and during
#   an onSave hook), and the log's line at level 2 says how far the save had come, as the files
#   do (written, once every file is in place) (a game that a loaded machine let end before its
#   last request was sent is checked as one that ended on its first: status 0, every file new);
# - the second SIGTERM sent the moment saveg.dat has its new copy, while the thread that renamed
#   it has yet to go on (each rename returns 150 ms late, as on a loaded machine): standard error
#   and the log name system.dat alone as not written;
# - a disk that stops answering (fsync waits 60 s, the waiting thread taking no signal): the
#   second SIGTERM, or a SIGINT after it, ends the game within a second, status 2;
# - a game that still runs after its save (a finaliser at the close of its Lua waits in one call
#   of a minute, which nothing can cut short): the deadline ends it, status 2, and its line says
#   that the save was written.
# The games run side by side. Runs under xvfb-run. Usage: SlowDiskExit.sh ORVANTE SLOW_FSYNC_LIBRARY
# CLOSE_WINDOW_PROGRAM SCRATCH_FOLDER
set -u
set -m
orvante=${1:?program}
slow=${2:?slow fsync library}
close=${3:?close-window program}
work=${4:?scratch folder}
. "$(dirname "$0")/../support/signals.sh"

# The lines of a second signal, by how far the save at exit had come.
again_none='ゲームの終了が再び求められたため、終了時のセーブをせずに打ち切りました'
again_cut='ゲームの終了が再び求められたため、終了時のセーブを書き終える前に打ち切りました'
again_written='ゲームの終了が再び求められたため、終了処理を打ち切りました。終了時のセーブは書き込みました'
late_saved='ゲームの終了が求められてから5秒たっても終了処理が終わらないため、打ち切りました。終了時のセーブは書き込みました'
unsaved='終了時のセーブをせずに'

# name | fsync ms ("deaf": 60 s, taking no signal) | a folder's fsync ms (empty: as a file's;
# "N:MS": MS from the Nth folder's fsync on, the earlier ones at once) |
# debug level | requests | status | the save at exit ("saved": every file new; "cut": cut short
# by a second signal, at whatever moment it came) | line on standard output ("" none of the end) |
# the game ("hook:S": an onSave hook that takes S seconds; "rename": the second request comes
# once saveg.dat is renamed, from a watcher of the test's, each rename returning 150 ms late)
cases=(
  "close|1500||2|close|0|saved||"
  "term|1500||2|TERM|0|saved||"
  "close_term|1500||2|close TERM|0|saved||"
  "slow_hook|1500||2|TERM|0|saved||hook:2"
  "slots|1500||2|TERM|0|saved||slots"
  "close_term_term|1500||2|close TERM TERM|2|cut||"
  "term_term|1500||2|TERM TERM|2|cut||"
  "term_term_level1|1500||1|TERM TERM|2|cut||"
  "hook_term_term_level0|1500||0|TERM TERM|2|cut||hook:4"
  "folder_term_term|0|3000|2|TERM TERM|2|cut||"
  "last_folder_term_term|0|2:3000|2|TERM TERM|2|cut||"
  "rename_term_term|1500||2|TERM|2|cut||rename"
  "deaf_term_term|deaf||2|TERM TERM|2|cut||"
  "deaf_term_int|deaf||2|TERM INT|2|cut||"
  "finaliser|0||2|TERM|2|saved|$late_saved|finaliser"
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

game_settings() { # game_settings FOLDER DEBUG_LEVEL
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=%s\n' "$2" >"$1/system.ini"
}

# "G/S": the counters that saveg.dat and system.dat of FOLDER hold, as a game of their own reads
# them (empty for a file that does not load).
counters() { # counters FOLDER
  local check=$1/check
  rm -rf "$check"
  mkdir -p "$check"
  game_settings "$check" 1
  printf '[debugprint data="$'"'"'counters '"'"'+g.n+'"'"'/'"'"'+s.n"]\n' >"$check/main.iet"
  for file in saveg.dat system.dat; do [ ! -e "$1/$file" ] || cp "$1/$file" "$check/"; done
  SDL_VIDEODRIVER=dummy "$orvante" -gamedir "$check" 2>&1 | sed -n 's/.*: counters \(.*\)$/\1/p'
}

rm -rf "$work"
# The old files every game starts with.
old="$work/old"
mkdir -p "$old"
game_settings "$old" 1
printf '[var name=g.n data=1]\n[var name=s.n data=1]\n' >"$old/main.iet"
SDL_VIDEODRIVER=dummy "$orvante" -gamedir "$old" >/dev/null 2>&1
[ "$(counters "$old")" = 1/1 ] || {
  echo "FAIL: the old files do not read back: $(counters "$old")"
  exit 1
}

declare -A pid=() asked=() gone=()
for row in "${cases[@]}"; do
  IFS='|' read -r name ms folder_ms level requests status end line kind <<<"$row"
  game="$work/$name"
  mkdir -p "$game"
  cp "$old/saveg.dat" "$old/system.dat" "$game/"
  game_settings "$game" "$level"
  {
    printf '[var name=g.n data="$g.n+1"]\n[var name=s.n data="$s.n+1"]\n'
    case $kind in
    hook:*)
      printf '[lua]\nfunction slow(e) local t = socket.gettime() while socket.gettime() - t < %s do socket.sleep(0.05) end end\n' "${kind#hook:}"
      printf 'function setup(e) e:setEventHandler{onSave = "slow"} end\n[/lua]\n[autosave allow=1]\n[calllua function=setup]\n'
      ;;
    finaliser)
      printf '[lua]\nkeep = newproxy(true)\ngetmetatable(keep).__gc = function() socket.sleep(60) end\n[/lua]\n'
      ;;
    esac
    printf '[debugprint data=ready]\n'
    if [ "$kind" = slots ]; then
      printf '[loop estimate=1]\n[save file=slot.dat]\n[wait time=100]\n[/loop]\n'
    else
      printf '[wait time=100000]\n'
    fi
  } >"$game/main.iet"
  if [ "$ms" = deaf ]; then
    SLOW_FSYNC_DEAF=1 SLOW_FSYNC_MS=60000 LD_PRELOAD=$slow "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt" &
  else
    from=1
    case $folder_ms in *:*) from=${folder_ms%%:*} folder_ms=${folder_ms#*:} ;; esac
    rename_ms=""
    [ "$kind" != rename ] || rename_ms=150
    SLOW_FSYNC_MS=$ms SLOW_FSYNC_DIR_MS=$folder_ms SLOW_FSYNC_DIR_FROM=$from SLOW_RENAME_MS=$rename_ms LD_PRELOAD=$slow \
      "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt" &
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

# The second request of the "rename" games, sent the moment saveg.dat's inode changes.
for row in "${cases[@]}"; do
  IFS='|' read -r name _ _ _ _ _ _ _ kind <<<"$row"
  [ "$kind" = rename ] || continue
  (
    before=$(stat -c %i "$work/$name/saveg.dat")
    for _ in $(seq 3000); do
      [ "$(stat -c %i "$work/$name/saveg.dat" 2>/dev/null)" = "$before" ] || exec kill -TERM "${pid[$name]}"
      sleep 0.01
    done
  ) &
done

# The requests of every game, a step apart: a signal asks again only a second or more after the
# one before, so each step waits until the signals of the one before have been taken, and then
# 1.2 s more.
for step in 0 1 2; do
  for row in "${cases[@]}"; do
    IFS='|' read -r name _ _ _ requests _ <<<"$row"
    read -r -a each <<<"$requests"
    request=${each[$step]:-}
    case $request in
    close) "$close" "${pid[$name]}" || echo "FAIL: $name has no window to close" ;;
    TERM | INT)
      # A loaded machine may let the save at exit end before the last request: the game is
      # gone (ended, though not reaped until the checks below), and what is checked is then the
      # end of one request.
      if has_ended "${pid[$name]}" || ! kill "-$request" "${pid[$name]}" 2>/dev/null; then gone[$name]=1; fi
      ;;
    esac
    [ -z "$request" ] || asked[$name]=$(now_ms)
  done
  for row in "${cases[@]}"; do
    IFS='|' read -r name _ _ _ requests _ <<<"$row"
    read -r -a each <<<"$requests"
    case ${each[$step]:-} in TERM | INT) taken "${each[$step]}" "${pid[$name]}" ;; esac
  done
  sleep 1.2
done

failed=0
# The games on a disk that does not answer end within a second of their second signal.
for row in "${cases[@]}"; do
  IFS='|' read -r name ms _ _ requests _ <<<"$row"
  [ "$ms" = deaf ] || continue
  while kill -0 "${pid[$name]}" 2>/dev/null && [ "$(now_ms)" -lt $((asked[$name] + 1000)) ]; do sleep 0.02; done
  ! kill -0 "${pid[$name]}" 2>/dev/null || fail "$name: still running 1 s after its last request ($requests)"
done

limit=$(($(now_ms) + 30000))
for row in "${cases[@]}"; do
  IFS='|' read -r name ms folder_ms level requests status end line kind <<<"$row"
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
  if [ -n "${gone[$name]:-}" ]; then
    echo "$name: the game had ended with its save before its last request ($requests) was sent"
    status=0 end=saved line=""
  fi
  # Each file of the save at exit, in the order it is written: new, old or broken.
  IFS=/ read -r g s <<<"$(counters "$game")"
  declare -A state=([saveg.dat]=broken [system.dat]=broken)
  case $g in 2) state[saveg.dat]=new ;; 1) state[saveg.dat]=old ;; esac
  case $s in 2) state[system.dat]=new ;; 1) state[system.dat]=old ;; esac
  files="saveg.dat system.dat"
  if [[ $kind = hook:* ]]; then
    # No old copy: one that is there is new.
    files="autosave.dat $files"
    state[autosave.dat]=old
    [ ! -e "$game/autosave.dat" ] || state[autosave.dat]=broken
    [ "$(head -c 3 "$game/autosave.dat" 2>/dev/null)" != BOW ] || state[autosave.dat]=new
  fi
  kept=() summary=""
  for file in $files; do
    summary+="$file ${state[$file]}, "
    [ "${state[$file]}" != broken ] || fail "$name: $file is neither the old file nor the new one, whole"
    [ "${state[$file]}" != old ] || kept+=("$file")
  done
  echo "$name ($requests, fsync $ms ms${folder_ms:+, folders $folder_ms ms}, level $level): status $got; ${summary%, }"
  [ "$got" = "$status" ] || fail "$name: status $got, not $status"
  expected=""
  if [ "$end" = saved ]; then
    [ "${#kept[@]}" = 0 ] || fail "$name: the save at exit left old files: ${kept[*]}"
    if [ -n "$line" ]; then
      grep -qF -- "$line" "$game/out.txt" || fail "$name: the log does not say \"$line\""
    else
      ! grep -q '打ち切りました' "$game/out.txt" || fail "$name: the log says the game was cut short"
    fi
    ! grep -qF -- "$unsaved" "$game/out.txt" || fail "$name: the log says the save was not made"
  else
    [ "${#kept[@]}" = 0 ] || expected=$(lost_line "$game" "${kept[@]}")
    if [ "$level" -ge 2 ]; then
      # How far the save had come, as the files say.
      said=""
      for again in "$again_none" "$again_cut" "$again_written"; do
        ! grep -qF -- "$again" "$game/out.txt" || said=$again
      done
      if [ "${#kept[@]}" = 0 ]; then
        # Every file in place, though a folder may still have been flushed.
        allowed=("$again_written")
      else
        allowed=("$again_cut")
        [ "${#kept[@]}" != "$(wc -w <<<"$files")" ] || allowed+=("$again_none")
      fi
      printf '%s\n' "${allowed[@]}" | grep -qxF -- "$said" ||
        fail "$name: the log's line '${said}' does not fit the files kept: ${kept[*]}"
    fi
  fi
  [ "$level" -ge 2 ] || [ "$(grep -vc ': ready$' "$game/out.txt")" = 0 ] || fail "$name: the log at level $level says more than its script"
  [ "$(cat "$game/err.txt")" = "$expected" ] || fail "$name: standard error is not '$expected'"
  if [ "$kind" = slots ]; then
    [ "$(head -c 3 "$game/slot.dat")" = BOW ] || fail "$name: slot.dat is no save"
  fi
  [ "$bad" = 0 ] || cat "$game/out.txt" "$game/err.txt"
done
[ "$failed" = 0 ] || exit 1
