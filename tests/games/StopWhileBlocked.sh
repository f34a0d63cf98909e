#!/usr/bin/env bash
# A game ends within a few seconds of SIGTERM, SIGINT or SIGHUP, whatever its Lua runs.
# - Loops whose time goes to C calls stop as soon as the call returns, and pure Lua loops under
#   a count hook of the game's own that counts in the hundred millions (on the main thread or a
#   coroutine; each turn copies 200 KB, so such a count lasts minutes) at the stop check's own
#   pace: the game ends with its save at exit and status 0,
#   and the Lua stop's line (level 2) says where it stopped.
# - Lua that loops inside a hook function of the game's own or a finaliser stops too, and so
#   does Lua under hooks that set hooks from inside a hook, as a debugger's do, and a loop in
#   one calllua under a count hook set in the one before. So does a loop around short calls (a
#   0.3 s sleep) where a debugger waits for its user: in its line hook, in the halt handler at a
#   halt, in a finaliser; and a finaliser that loops while the engine pushes a call's arguments.
# - A finaliser that loops at the close of the Lua state, at the end, is cut short there: the
#   game ends with its save at exit and status 0.
# - One call that does not return (a sleep, a select or accept that waits for ever, a program
#   started that runs on, a pattern that backtracks for ages, a huge string.rep) and an onSave
#   hook that loops at the save at exit: the game ends 5 seconds after the signal anyway, with
#   status 2, no save at exit, and a line that says why; standard error names every file that
#   keeps its old copy, autosave.dat too where the autosave was turned on just before the call
#   (by a tag, or by Lua in the same call or frame hook), and not where Lua turned it off.
# - A SIGTERM or SIGINT a second or more after a first signal of any of the three ends such a
#   game at once, with status 2 and a line that says so.
# - Signals within a second of the first, of any kind, are the first one's request, and a SIGHUP
#   never asks again: a closed terminal sends SIGHUP through its shell and again from the
#   kernel, a session's end SIGTERM and then SIGHUP, a launcher passes on its group's SIGTERM.
#   The games of these rows hold their save at exit in an onSave hook until the test has seen
#   every signal taken, and must then end with that save and status 0. A session's end sends
#   both at once: once to a running game, and once to a stopped one, continued after both were
#   sent, where the kernel hands SIGHUP over first, as it does to a game that waits for a core.
#
# The rows but those marked "~" play side by side, so that together they take about the 5
# seconds; their second step goes 1.5 s after the first was seen taken, so it comes a second or
# more after it however late the test looks. Each "~" row then plays alone, its second step sent
# at once: in the same moment as the first when the kinds differ, and as soon as the first has
# been taken when they are alike (two signals of one kind that the kernel still holds for the
# process are one). The test looks with shell builtins only (a program it started to look would
# be late on a busy machine, and so would the signals sent after it). Each row is judged by what
# the test knows for sure of the times: that a "~" row's signals were both taken within
# `soon_ms` of each other, that a row's last signal or release came well before the 5-second
# bound. A play that cannot tell (the machine held the test or the game back that long) is
# played again alone, up to `plays` times, and the row fails if none could tell.
# Usage: StopWhileBlocked.sh ORVANTE SCRATCH_FOLDER
set -u
# Job control: each game is a process group of its own (what it starts can be ended with it),
# and SIGINT reaches games in the background.
set -m
orvante=${1:?program}
work=${2:?scratch folder}
. "$(dirname "$0")/../support/signals.sh"

grace_ms=5000
soon_ms=1000
# A last signal or release this long before the bound leaves the game ample time to act on it.
bound_margin_ms=1000
plays=5
stopped='ゲームの終了が求められたため、Luaの実行を打ち切りました'
late='ゲームの終了が求められてから5秒たっても終わらないため、終了時のセーブをせずに打ち切りました'
again='ゲームの終了が再び求められたため、終了時のセーブをせずに打ち切りました'
close_cut='終了時のLuaのファイナライザを打ち切りました'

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
# status | line ("" none) | Lua body of spin() ("autosave; BODY": the autosave is turned on by the
# tag right before the call, in the same frame; "frame: BODY": spin() is the onEnterFrame hook
# of the next frame, not a calllua; "FIRST ;; BODY": FIRST runs in a calllua of its own before
# the one of BODY, and before the game says it is looping, so that what BODY waits in begins at
# once however long the set-up takes on a loaded machine; "calls: BODY": after spin() the script
# calls noop(), which lets go of the global "keep" and allocates nothing, with three parameters
# again and again, so that the collector runs in the engine's pushes of its arguments), or
# "onSave" (a hook that loops at
# the save at exit), or "hold" (a hook that holds the save at exit until every signal has been
# taken). A body that turns the autosave on or off from Lua (allow='1', allow='0') decides
# whether the lost-save line names autosave.dat. LOOPING in a body: Lua says there that the game
# is looping, in place of the script before the call (a frame hook's next frame may come late).
# The hooks that set hooks go on past a loop of calls and returns, then wait for the signal.
rounds="local t = 0 for i = 1, 20000 do t = t + math.abs(-i) end"
naps="while true do socket.sleep(0.05) end"
naps3="while true do socket.sleep(0.3) end"
cases=(
  "sleep_loop|TERM|0|$stopped|while true do socket.sleep(0.05) end"
  "select_loop|TERM|0|$stopped|while true do pcall(socket.select, nil, nil, 1) end"
  "sleep_loop_int|INT|0|$stopped|while true do socket.sleep(0.05) end"
  "count_hook|TERM|0|$stopped|debug.sethook(function() end, '', 2147483647) local s = ('x'):rep(100000) while true do local t = s .. s end"
  "count_hook_1e8|TERM|0|$stopped|debug.sethook(function() end, '', 1e8) local s = ('x'):rep(100000) while true do local t = s .. s end"
  "count_hook_coroutine|TERM|0|$stopped|coroutine.wrap(function() debug.sethook(function() end, '', 2147483647) local s = ('x'):rep(100000) while true do local t = s .. s end end)()"
  "count_hook_1e8_coroutine|TERM|0|$stopped|coroutine.wrap(function() debug.sethook(function() end, '', 1e8) local s = ('x'):rep(100000) while true do local t = s .. s end end)()"
  "find|TERM|2|$late|string.find(('a'):rep(40), '.-.-.-.-.-.-.-.-.-.-.-b')"
  "sleep|TERM|2|$late|socket.sleep(60)"
  "sleep_autosave|TERM|2|$late|autosave; socket.sleep(60)"
  "sleep_level0|TERM|2||socket.sleep(60)"
  "select|TERM|2|$late|socket.select({}, {})"
  "accept|TERM|2|$late|server = socket.bind('127.0.0.1', 0) ;; server:accept()"
  "execute|TERM|2|$late|os.execute('sleep 60')"
  "popen|TERM|2|$late|pipe = io.popen('sleep 60') ;; pipe:read('*a')"
  "rep|TERM|2|$late|local s = string.rep('x', 2^30)"
  "own_hook|TERM|0|$stopped|debug.sethook(function() while true do end end, '', 1) local n = 1"
  "finaliser|TERM|0|$stopped|local u = newproxy(true) getmetatable(u).__gc = function() while true do end end u = nil collectgarbage()"
  "return_hook_clears|TERM|0|$stopped|debug.sethook(function() debug.sethook() end, 'r') $rounds $naps"
  "step_out|TERM|0|$stopped|local function line() end debug.sethook(function(ev) if ev == 'return' then debug.sethook(line, 'l') end end, 'cr') $rounds $naps"
  "sethook_gethook|TERM|0|$stopped|debug.sethook(function() debug.sethook(debug.gethook()) end, 'r') $rounds $naps"
  "hook_then_loop|TERM|0|$stopped|debug.sethook(function() end, '', 1e8) ;; local s = ('x'):rep(100000) while true do local t = s .. s end"
  "line_hook_naps|TERM|0|$stopped|debug.sethook(function() $naps3 end, 'l')"
  "halt_naps|TERM|0|$stopped|function __halt__() $naps3 end debug.sethalt(debug.getinfo(spin, 'S').source, debug.getinfo(spin, 'S').linedefined + 1) ;; local n = 1"
  "finaliser_naps|TERM|0|$stopped|local u = newproxy(true) getmetatable(u).__gc = function() $naps3 end u = nil collectgarbage()"
  "finaliser_in_call|TERM|0|$stopped|calls: collectgarbage('setpause', 100) keep = {} for i = 1, 5 do local u = newproxy(true) getmetatable(u).__gc = function() while true do end end keep[i] = u end"
  "finaliser_at_close|TERM|0|$close_cut|keep = newproxy(true) getmetatable(keep).__gc = function() while true do end end"
  "lua_autosave|TERM|2|$late|e:tag{'autosave', allow='1'} LOOPING socket.sleep(60)"
  "lua_autosave_frame|TERM|2|$late|frame: e:tag{'autosave', allow='1'} LOOPING socket.sleep(60)"
  "lua_autosave_off|TERM|2|$late|autosave; e:tag{'autosave', allow='0'} LOOPING socket.sleep(60)"
  "lua_autosave_off_frame|TERM|2|$late|autosave; frame: e:tag{'autosave', allow='0'} LOOPING socket.sleep(60)"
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

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
  bad=1
}

# tick: `now` in milliseconds, from the shell itself.
tick() { now=$((${EPOCHREALTIME//[^0-9]/} / 1000)); }

# nap SECONDS: a pause that starts no program.
nap() {
  [ -n "${nap_fd:-}" ] || exec {nap_fd}<> <(:)
  read -r -t "$1" -u "$nap_fd" _ || true
}

rm -rf "$work"
mkdir -p "$work"
declare -A row=() pid=() started=() ended=() last=() soon=()
for line_of_case in "${cases[@]}"; do row[${line_of_case%%|*}]=$line_of_case; done
trap 'for p in "${pid[@]}"; do kill -KILL -- -"$p" 2>/dev/null; done' EXIT

# start NAME: a new game of the row, started (it waits for the file "go").
start() {
  local name=$1 signals status body game level nice
  IFS='|' read -r _ signals status _ body <<<"${row[$name]}"
  game="$work/$name"
  rm -rf "$game"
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
    local autosave="" first="" before="" run='[calllua function=spin]\n' looping='[debugprint data=looping]\n'
    local say="e:tag{'debugprint', data='looping'}"
    if [ "${body#autosave; }" != "$body" ]; then
      autosave='[autosave allow=1]\n'
      body=${body#autosave; }
    fi
    if [ "${body#frame: }" != "$body" ]; then
      run='[calllua function=frame]\n[wait time=100000]\n'
      body=${body#frame: }
    fi
    if [ "${body#calls: }" != "$body" ]; then
      run='[calllua function=spin]\n*again\n[calllua function=noop a=1 b=2 c=3]\n[jump label=again]\n'
      body=${body#calls: }
    fi
    if [[ "$body" == *LOOPING* ]]; then
      looping=""
      body=${body//LOOPING/$say}
    fi
    if [[ "$body" == *" ;; "* ]]; then
      first=${body%% ;; *}
      body=${body#* ;; }
      before='[calllua function=first]\n'
    fi
    printf "[lua]\nfunction spin(e)\n%s\nend\nfunction first(e)\n%s\nend\nfunction frame(e) e:setEventHandler{onEnterFrame = 'spin'} end\nfunction noop(e) keep = nil end\n[/lua]\n[debugprint data=ready]\n[calllua function=start]\n$before$looping$autosave$run" "$body" "$first" >>"$game/main.iet"
  fi
  # Those that the deadline ends give way to those that end on their own: five of them spin.
  nice=0
  [ "$status" = 0 ] || nice=19
  nice -n "$nice" "$orvante" -gamedir "$game" >"$game/out.txt" 2>"$game/err.txt" &
  pid[$name]=$!
  unset "ended[$name]" "last[$name]" "soon[$name]"
}

# wait_for LINE NAMES...: until each of the games is in its loop (or wait) past LINE.
wait_for() {
  local line=$1 name
  shift
  for name in "$@"; do
    for _ in $(seq 300); do
      grep -q ": $line\$" "$work/$name/out.txt" 2>/dev/null && break
      nap 0.1
    done
    grep -q ": $line\$" "$work/$name/out.txt" || { echo "FAIL: $name never said $line"; cat "$work/$name/out.txt"; exit 1; }
  done
}

# send STEP PID: the signals of one step, at once; false when the game is gone. After a
# SIGSTOP, the next ones once the game has stopped.
send() {
  local signal
  for signal in ${1//+/ }; do
    kill -"$signal" "$2" 2>/dev/null || return 1
    [ "$signal" != STOP ] || stopped "$2" || echo "FAIL: the game $2 did not stop"
  done
}

# await STEP PID PAUSE: until each termination signal of the step has been taken (up to 30 s),
# looking every PAUSE seconds (0: at once again). Then `now` is a time by which all were taken;
# `waiting` the start of the last look that found one still waiting, if any did (a signal is
# taken after it).
await() {
  local signal look deadline
  tick
  deadline=$((now + 30000))
  for signal in ${1//+/ }; do
    case $signal in STOP | CONT) continue ;; esac
    while tick && look=$now && pending "$signal" "$2"; do
      waiting=$look
      [ "$now" -lt "$deadline" ] || return 1
      [ "$3" = 0 ] || nap "$3"
    done
  done
  tick
}

# play NAMES...: the rows side by side, from their start to their end. Sets `started` (before
# the first signal went), `last` (a time by which the last signal, or the release, had reached
# the game), `soon` for "~" rows (the most that can have passed between the takes of its two
# signals) and `ended`.
play() {
  local name signals steps second first_taken_after body pause limit late_steps=0
  rm -f "$work/go"
  for name in "$@"; do start "$name"; done
  wait_for ready "$@"
  touch "$work/go"
  wait_for looping "$@"
  nap 0.3
  for name in "$@"; do
    IFS='|' read -r _ signals _ <<<"${row[$name]}"
    read -r -a steps <<<"$signals"
    tick
    started[$name]=$now
    send "${steps[0]}" "${pid[$name]}"
    [ "${#steps[@]}" -gt 1 ] || continue
    second=${steps[1]#\~}
    if [ "$second" = "${steps[1]}" ]; then
      late_steps=1
      continue
    fi
    # A "~" step: at once, or as soon as the first has been taken where they share a kind. The
    # first was taken after `first_taken_after`, the second before `now`.
    waiting=${started[$name]}
    [[ "+${steps[0]}+" != *"+$second+"* ]] || await "${steps[0]}" "${pid[$name]}" 0 || fail "$name: SIG${steps[0]} not taken"
    first_taken_after=$waiting
    send "$second" "${pid[$name]}"
    await "${steps[0]}+$second" "${pid[$name]}" 0 || fail "$name: SIG$signals not taken"
    last[$name]=$now
    soon[$name]=$((now - first_taken_after))
  done
  # The other second steps go 1.5 s after every first was seen taken: a second or more after
  # the first, however late the test looked.
  for name in "$@"; do
    IFS='|' read -r _ signals _ <<<"${row[$name]}"
    await "${signals%% *}" "${pid[$name]}" 0.02 || fail "$name: SIG${signals%% *} not taken"
    last[$name]=$now
  done
  if [ "$late_steps" = 1 ]; then
    nap 1.5
    for name in "$@"; do
      IFS='|' read -r _ signals _ <<<"${row[$name]}"
      read -r -a steps <<<"$signals"
      if [ "${#steps[@]}" -gt 1 ] && [ -z "${soon[$name]:-}" ]; then send "${steps[1]}" "${pid[$name]}"; fi
    done
    for name in "$@"; do
      IFS='|' read -r _ signals _ <<<"${row[$name]}"
      read -r -a steps <<<"$signals"
      if [ "${#steps[@]}" -gt 1 ] && [ -z "${soon[$name]:-}" ]; then
        # A game that is gone has taken it, or never will: either way, by now.
        await "${steps[1]}" "${pid[$name]}" 0.02 || fail "$name: SIG${steps[1]} not taken"
        last[$name]=$now
      fi
    done
  fi
  # The release of the games that hold their save, once every signal has been taken.
  for name in "$@"; do
    IFS='|' read -r _ _ _ _ body <<<"${row[$name]}"
    [ "$body" = hold ] || continue
    touch "$work/$name/release"
    tick
    last[$name]=$now
  done
  # Until every game has ended, or well past the grace period.
  tick
  limit=$((now + grace_ms + 5000))
  while :; do
    pause=0
    for name in "$@"; do
      [ -z "${ended[$name]:-}" ] || continue
      tick
      if kill -0 "${pid[$name]}" 2>/dev/null; then pause=1; else ended[$name]=$now; fi
    done
    if [ "$pause" = 0 ] || [ "$now" -ge "$limit" ]; then break; fi
    nap 0.05
  done
}

# judge NAME: checks the row's play. Status 1 when it failed (it says why), 2 when the play
# cannot tell (it says why), 0 when it passed.
judge() {
  local name=$1 signals status line body game got took files expected reason
  IFS='|' read -r _ signals status line body <<<"${row[$name]}"
  game="$work/$name"
  bad=0
  if [ -z "${ended[$name]:-}" ]; then
    fail "$name: still running $((grace_ms + 5000)) ms after SIG$signals"
    return 1
  fi
  wait "${pid[$name]}"
  got=$?
  unset "pid[$name]"
  took=$((ended[$name] - started[$name]))
  echo "$name (SIG$signals): status $got after $took ms${soon[$name]:+, its signals taken within ${soon[$name]} ms of each other}"
  # A SIGTERM or SIGINT that may have been taken a second or more after the first may rightly
  # have asked again; a SIGHUP never does.
  if [ -n "${soon[$name]:-}" ] && [ "${soon[$name]}" -ge "$soon_ms" ] && [[ "${signals#* }" =~ TERM|INT ]]; then
    echo "$name: its second signal may have been taken ${soon[$name]} ms after the first, when it may ask again: the play tells nothing"
    return 2
  fi
  # The bound may have come first where the game's last signal or release did not come well
  # before it.
  if [ "$line" != "$late" ] && [ "$line" != "$stopped" ] &&
    [ $((last[$name] - started[$name])) -ge $((grace_ms - bound_margin_ms)) ] && grep -qF -- "$late" "$game/out.txt"; then
    echo "$name: its last signal or release may have come $((last[$name] - started[$name])) ms after the first, when the bound could end it first, as it did: the play tells nothing"
    return 2
  fi
  [ "$got" = "$status" ] || fail "$name: status $got, not $status"
  [ -z "$line" ] || grep -qF -- "$line" "$game/out.txt" || fail "$name: the log does not say \"$line\""
  # The level-0 game's log says nothing of its end; its standard error does.
  [ "${name%_level0}" = "$name" ] || [ "$(grep -vcE ': (ready|looping)$' "$game/out.txt")" = 0 ] ||
    fail "$name: the log at level 0 says more than its script"
  files=(saveg.dat system.dat)
  case $body in onSave | hold | "autosave; "* | *"allow='1'"*) files=(autosave.dat "${files[@]}") ;; esac
  [[ "$body" != *"allow='0'"* ]] || files=(saveg.dat system.dat)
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
  [ "$bad" = 0 ] || { cat "$game/out.txt" "$game/err.txt"; return 1; }
}

together=() alone=()
for line_of_case in "${cases[@]}"; do
  IFS='|' read -r name signals _ <<<"$line_of_case"
  if [[ "$signals" = *"~"* ]]; then alone+=("$name"); else together+=("$name"); fi
done
play "${together[@]}"
for name in "${together[@]}"; do
  judge "$name"
  [ $? != 2 ] || alone+=("$name")
done
for name in "${alone[@]}"; do
  for _ in $(seq "$plays"); do
    play "$name"
    judge "$name"
    [ $? = 2 ] || continue 2
  done
  fail "$name: none of $plays plays could tell"
done
[ "$failed" = 0 ] || exit 1
