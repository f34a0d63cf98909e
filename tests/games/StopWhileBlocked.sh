#!/usr/bin/env bash
# A game ends within a few seconds of SIGTERM, SIGINT or SIGHUP, whatever its Lua runs.
# - Loops whose time goes to C calls stop as soon as the call returns: the game ends with its
#   save at exit and status 0, and the Lua stop's line (level 2) says where it stopped.
# - One call that does not return (a sleep, a select or accept that waits for ever, a program
#   started that runs on, a pattern that backtracks for ages, a huge string.rep), Lua with hooks
#   off (a hook function of the script's own, a finaliser) and an onSave hook that loops at the
#   save at exit: the game ends 5 seconds after the signal anyway, with status 2, no save at
#   exit, and a line that says why.
# - A SIGTERM or SIGINT a second or more after a first signal of any of the three ends such a
#   game at once, with status 2 and a line that says so.
# - Signals within a second of the first, of any kind, are the first one's request, and a SIGHUP
#   never asks again: a closed terminal sends SIGHUP through its shell and again from the
#   kernel, a session's end SIGTERM and then SIGHUP, a launcher passes on its group's SIGTERM.
#   The games of these rows hold their save at exit in an onSave hook until the test has seen
#   every signal taken, and must then end with that save and status 0. A session's end sends
#   both at once: once to a running game, and once to a stopped one, continued after both were
#   sent, where the kernel hands SIGHUP over first, as it does to a game that waits for a core.
# A second step is sent once the first has been taken (two signals of one kind that the kernel
# still holds for the process are one; on a busy machine a game may wait that long for a core):
# a step marked "~" at once, the others 1.5 s after the first was seen taken. A "~" step that a
# loaded machine let the test send only a second or more after the first may rightly have asked
# again: that is checked as such (and said). A game whose second signal (or release from its
# hook) came only as its 5-second bound was near may rightly have been ended by the bound: that
# too is checked as such (and said) rather than failed.
# The games run side by side, so the whole takes about the 5 seconds.
# Usage: StopWhileBlocked.sh ORVANTE SCRATCH_FOLDER
set -u
# Job control: each game is a process group of its own (what it starts can be ended with it),
# and SIGINT reaches games in the background.
set -m
orvante=${1:?program}
work=${2:?scratch folder}
. "$(dirname "$0")/../support/signals.sh"

grace_ms=5000
stopped='ゲームの終了が求められたため、Luaの実行を打ち切りました'
late='ゲームの終了が求められてから5秒たっても終わらないため、終了時のセーブをせずに打ち切りました'
again='ゲームの終了が再び求められたため、終了時のセーブをせずに打ち切りました'

# The line on standard error, whatever the debug level, of a save at exit that the end cut
# short: each file that keeps its old copy (none here has one) and why.
lost_line() { # lost_line GAME_FOLDER REASON FILES...
  local folder=$1 reason=$2 files=""
  shift 2
  for file in "$@"; do files+="${files:+、}$file（$reason）"; done
  echo "orvante: セーブエラー: 終了時のセーブを書き込めませんでした: $files。セーブフォルダ: $folder。前のファイルはそのまま残ります"
}

# name | signals (steps a space apart, the signals of one step "+"-joined and sent at once; "~":
# the step comes within the second) |
# status | line ("" none) | Lua body of spin(), or "onSave" (a hook that loops at the save at
# exit), or "hold" (a hook that holds the save at exit until every signal has been taken)
cases=(
  "sleep_loop|TERM|0|$stopped|while true do socket.sleep(0.05) end"
  "select_loop|TERM|0|$stopped|while true do pcall(socket.select, nil, nil, 1) end"
  "sleep_loop_int|INT|0|$stopped|while true do socket.sleep(0.05) end"
  "find|TERM|2|$late|string.find(('a'):rep(40), '.-.-.-.-.-.-.-.-.-.-.-b')"
  "sleep|TERM|2|$late|socket.sleep(60)"
  "sleep_level0|TERM|2||socket.sleep(60)"
  "select|TERM|2|$late|socket.select({}, {})"
  "accept|TERM|2|$late|socket.bind('127.0.0.1', 0):accept()"
  "execute|TERM|2|$late|os.execute('sleep 60')"
  "popen|TERM|2|$late|io.popen('sleep 60'):read('*a')"
  "rep|TERM|2|$late|local s = string.rep('x', 2^30)"
  "own_hook|TERM|2|$late|debug.sethook(function() while true do end end, '', 1) local n = 1"
  "finaliser|TERM|2|$late|local u = newproxy(true) getmetatable(u).__gc = function() while true do end end u = nil collectgarbage()"
  "on_save|TERM|2|$late|onSave"
  "again|TERM TERM|2|$again|socket.sleep(60)"
  "again_int|INT INT|2|$again|socket.sleep(60)"
  "hup_loop|HUP|0|$stopped|while true do socket.sleep(0.05) end"
  "hup_term|HUP TERM|2|$again|socket.sleep(60)"
  "hup_int|HUP INT|2|$again|socket.sleep(60)"
  "again_soon|TERM ~TERM|0||hold"
  "int_term_soon|INT ~TERM|0||hold"
  "hup_term_soon|HUP ~TERM|0||hold"
  "again_hup|HUP HUP|0||hold"
  "again_hup_soon|HUP ~HUP|0||hold"
  "term_hup|TERM HUP|0||hold"
  "session_end|TERM+HUP|0||hold"
  "session_end_stopped|STOP+TERM+HUP+CONT|0||hold"
)

fail() {
  echo "FAIL: $*"
  failed=1
  bad=1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

rm -rf "$work"
declare -A pid=() started=() ended=()
for row in "${cases[@]}"; do
  IFS='|' read -r name signals status line body <<<"$row"
  game="$work/$name"
  mkdir -p "$game"
  level=2
  [ "${name%_level0}" = "$name" ] || level=0
  printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=%s\n' "$level" >"$game/system.ini"
  # Every game starts, then waits for the others: those that spin would slow the rest down.
  printf '[lua]\nfunction start(e) while true do local f = io.open("%s") if f then f:close() return end socket.sleep(0.02) end end\n[/lua]\n' "$work/go" >"$game/main.iet"
  if [ "$body" = onSave ]; then
    # The hook loops when the save at exit calls it; the game waits until then.
    printf '[lua]\nfunction spin(e) while true do end end\nfunction setup(e) e:setEventHandler{onSave = "spin"} end\n[/lua]\n' >>"$game/main.iet"
    printf '[autosave allow=1]\n[calllua function=setup]\n[debugprint data=ready]\n[calllua function=start]\n[debugprint data=looping]\n[wait time=100000]\n' >>"$game/main.iet"
  elif [ "$body" = hold ]; then
    printf '[lua]\nfunction hold(e) local f repeat f = io.open("%s") if not f then socket.sleep(0.02) end until f f:close() end\n' "$game/release" >>"$game/main.iet"
    printf 'function setup(e) e:setEventHandler{onSave = "hold"} end\n[/lua]\n' >>"$game/main.iet"
    printf '[autosave allow=1]\n[calllua function=setup]\n[debugprint data=ready]\n[calllua function=start]\n[debugprint data=looping]\n[wait time=100000]\n' >>"$game/main.iet"
  else
    printf '[lua]\nfunction spin(e)\n%s\nend\n[/lua]\n[debugprint data=ready]\n[calllua function=start]\n[debugprint data=looping]\n[calllua function=spin]\n' "$body" >>"$game/main.iet"
  fi
  # Those that the deadline ends give way to those that end on their own: five of them spin.
  nice=0
  [ "$status" = 0 ] || nice=19
  nice -n "$nice" "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt" &
  pid[$name]=$!
done
trap 'for p in "${pid[@]}"; do kill -KILL -- -"$p" 2>/dev/null; done' EXIT

# Each game is in its loop (or wait) once the line before it is out.
wait_for() { # wait_for LINE
  for name in "${!pid[@]}"; do
    for _ in $(seq 300); do
      grep -q ": $1\$" "$work/$name/out.txt" 2>/dev/null && break
      sleep 0.1
    done
    grep -q ": $1\$" "$work/$name/out.txt" || { echo "FAIL: $name never said $1"; cat "$work/$name/out.txt"; exit 1; }
  done
}
wait_for ready
touch "$work/go"
wait_for looping
sleep 0.3

# send STEP PID: the signals of one step, at once; false when the game is gone. After a
# SIGSTOP, the next ones once the game has stopped.
send() {
  local signal
  for signal in ${1//+/ }; do
    kill -"$signal" "$2" 2>/dev/null || return 1
    [ "$signal" != STOP ] || stopped "$2" || echo "FAIL: the game $2 did not stop"
  done
}
# taken_all STEP PID: until each termination signal of the step has been taken.
taken_all() {
  local signal
  for signal in ${1//+/ }; do
    case $signal in STOP | CONT) ;; *) taken "$signal" "$2" ;; esac
  done
}

for row in "${cases[@]}"; do
  IFS='|' read -r name signals _ <<<"$row"
  started[$name]=$(now_ms)
  send "${signals%% *}" "${pid[$name]}"
done
# The second steps: those marked "~" as soon as the first has been taken, the others 1.5 s after
# every first was seen taken. Then the release of the games that hold their save, each once what
# came before has been taken. `last` is when the game was last asked or released; `soon` when a
# "~" step went, after the first.
declare -A last=() gone=() soon=()
for row in "${cases[@]}"; do
  IFS='|' read -r name signals _ <<<"$row"
  read -r -a steps <<<"$signals"
  last[$name]=${started[$name]}
  taken_all "${steps[0]}" "${pid[$name]}"
  if [ "${#steps[@]}" -gt 1 ] && [ "${steps[1]#\~}" != "${steps[1]}" ]; then
    send "${steps[1]#\~}" "${pid[$name]}" || gone[$name]=1
    last[$name]=$(now_ms)
    soon[$name]=$((last[$name] - started[$name]))
  fi
done
sleep 1.5
for row in "${cases[@]}"; do
  IFS='|' read -r name signals _ _ body <<<"$row"
  read -r -a steps <<<"$signals"
  if [ "${#steps[@]}" -gt 1 ] && [ -z "${soon[$name]:-}" ]; then
    send "${steps[1]}" "${pid[$name]}" || gone[$name]=1
    last[$name]=$(now_ms)
  fi
  if [ "$body" = hold ]; then
    taken_all "${steps[-1]#\~}" "${pid[$name]}"
    touch "$work/$name/release"
    last[$name]=$(now_ms)
  fi
done

# Until every game has ended, or well past the grace period.
limit=$(($(now_ms) + grace_ms + 5000))
while [ "${#ended[@]}" -lt "${#pid[@]}" ] && [ "$(now_ms)" -lt "$limit" ]; do
  for name in "${!pid[@]}"; do
    [ -z "${ended[$name]:-}" ] && ! kill -0 "${pid[$name]}" 2>/dev/null && ended[$name]=$(now_ms)
  done
  sleep 0.05
done

failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name signals status line body <<<"$row"
  game="$work/$name"
  bad=0
  if [ -z "${ended[$name]:-}" ]; then
    fail "$name: still running $((grace_ms + 5000)) ms after SIG$signals"
    continue
  fi
  wait "${pid[$name]}"
  got=$?
  took=$((ended[$name] - started[$name]))
  echo "$name (SIG$signals): status $got after $took ms"
  # The bound may have come first where the game's last signal or release did not come well
  # before it: the game then ends as the bound ends it, which is checked instead.
  if [ "$line" != "$late" ] && [ "$line" != "$stopped" ] &&
    { [ -n "${gone[$name]:-}" ] || [ $((last[$name] - started[$name])) -ge $((grace_ms - 300)) ]; } &&
    grep -qF -- "$late" "$game/out.txt"; then
    echo "$name: its last signal or release came $((last[$name] - started[$name])) ms after the first, when the bound could end it first, as it did"
    status=2 line=$late
  elif [ "${soon[$name]:-0}" -ge 1000 ] && [ "$got" = 2 ] && grep -qF -- "$again" "$game/out.txt"; then
    echo "$name: its \"~\" step went ${soon[$name]} ms after the first, when it may ask again, as it did"
    status=2 line=$again
  fi
  [ "$got" = "$status" ] || fail "$name: status $got, not $status"
  [ -z "$line" ] || grep -qF -- "$line" "$game/out.txt" || fail "$name: the log does not say \"$line\""
  # The level-0 game's log says nothing of its end; its standard error does.
  [ "${name%_level0}" = "$name" ] || [ "$(grep -vcE ': (ready|looping)$' "$game/out.txt")" = 0 ] ||
    fail "$name: the log at level 0 says more than its script"
  files=(saveg.dat system.dat)
  case $body in onSave | hold) files=(autosave.dat "${files[@]}") ;; esac
  expected=""
  if [ "$status" != 0 ]; then
    reason='ゲームの終了が求められてから5秒たっても終わりませんでした'
    [ "$line" != "$again" ] || reason='ゲームの終了が再び求められました'
    expected=$(lost_line "$game" "$reason" "${files[@]}")
  fi
  [ "$(cat "$game/err.txt")" = "$expected" ] || fail "$name: standard error is not '$expected'"
  # The status and the line tell a game that ended on its own (it cannot have taken the grace
  # period: the deadline would have ended it) from one that the deadline or the second signal
  # ended; the times only bound what a loaded machine may stretch.
  if [ "$status" = 0 ]; then
    [ -f "$game/saveg.dat" ] || fail "$name: no save at exit"
    ! grep -qE '再び求められた|5秒たっても' "$game/out.txt" || fail "$name: the log says the game was cut short"
  else
    [ ! -f "$game/saveg.dat" ] || fail "$name: saved at exit after all"
    if [ "$line" != "$again" ]; then
      [ "$took" -ge $((grace_ms - 300)) ] || fail "$name: ended after $took ms, before the grace period"
    fi
  fi
  [ "$bad" = 0 ] || cat "$game/out.txt" "$game/err.txt"
done
[ "$failed" = 0 ] || exit 1
