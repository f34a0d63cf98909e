#!/usr/bin/env bash
# A game whose script loops for ever without waiting still ends on SIGTERM, SIGINT (Ctrl-C) and
# SIGHUP: promptly, with status 0 and its save at exit, as it does at a wait. So does one whose
# "unison" waits on a server that never answers (the exchange ends at once, and the line after it
# never runs), one whose loop calls a native library's function that takes 0.3 s (no further call
# begins once the request has come: a few slow tags in a row must not outlast the 5 seconds that
# a request gives), and so do games whose Lua loops for ever: a "lua" block in a script that a
# jump loads, one in the first script (it runs while the game starts), and a function that
# "calllua" calls, whose loop a pcall wraps.
# Usage: StopWhileLooping.sh ORVANTE NATIVE_LIBRARY SCRATCH_FOLDER (the library:
# tests/platform/native/StartsPrograms.cpp)
set -u
# Job control, so that the game started in the background does not ignore SIGINT as a
# non-interactive shell's background commands do.
set -m
orvante=${1:?program}
native=${2:?native library}
work=${3:?scratch folder}

fail() {
  echo "FAIL: $*"
  [ -f "$work/out.txt" ] && cat "$work/out.txt"
  exit 1
}

# A server that takes connections (the system's backlog does) and never says a word.
silent_port=""
mkdir -p "$(dirname "$work")"
python3 -c 'import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
time.sleep(120)' >"$work.port" &
silent_pid=$!
trap 'kill "$silent_pid" 2>/dev/null; rm -f "$work.port"' EXIT
for _ in $(seq 100); do
  silent_port=$(cat "$work.port" 2>/dev/null)
  [ -n "$silent_port" ] && break
  sleep 0.1
done
[ -n "$silent_port" ] || fail "the silent server did not start"

for game in looping unison naps lua lua_at_start calllua; do
  second=""
  case $game in
  looping) script='[debugprint data=looping]\n*top\n[jump label=top]\n' ;;
  naps) script='[debugprint data=looping]\n*top\n[callnative module=naps.so method=Nap param=300]\n[debugprint data=napped]\n[jump label=top]\n' ;;
  unison)
    script="[debugprint data=looping]\n[unison file=slot.dat server=\"http://127.0.0.1:$silent_port/sync\" appname=a id=b pass=c]\n[debugprint data=after]\n"
    ;;
  lua)
    script='[debugprint data=looping]\n[jump file=spin.iet]\n'
    second='[lua]\nwhile true do end\n[/lua]\n'
    ;;
  # Nothing is logged before the block runs: it says itself that it has begun.
  lua_at_start) script='[lua]\nio.write("lua: looping\\n") io.flush()\nwhile true do end\n[/lua]\n' ;;
  calllua)
    script='[lua]\nfunction spin(engine) while true do pcall(function() while true do end end) end end\n[/lua]\n'
    script+='[debugprint data=looping]\n[calllua function=spin]\n'
    ;;
  esac
  for signal in TERM INT HUP; do
    rm -rf "$work"
    mkdir -p "$work"
    printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n' >"$work/system.ini"
    printf "$script" >"$work/main.iet"
    [ -z "$second" ] || printf "$second" >"$work/spin.iet"
    [ "$game" != naps ] || cp "$native" "$work/naps.so"
    "$orvante" -gamedir "$work" >"$work/out.txt" 2>&1 &
    pid=$!
    # The loop (or the exchange) has begun once the line before it is out.
    for _ in $(seq 300); do
      grep -q ': looping$' "$work/out.txt" 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || fail "the game ended before its $game"
      sleep 0.1
    done
    grep -q ': looping$' "$work/out.txt" || { kill -KILL "$pid"; fail "the game never started its $game"; }
    sleep 0.3
    # The calls that had returned by the request. After it, none should; one may where the
    # test is held back between this count and the signal, and one where the machine holds
    # back the game's thread that takes the signal until the call then running returns.
    naps_before=$(grep -c ': napped$' "$work/out.txt")
    kill -"$signal" "$pid"
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid"
      fail "SIG$signal was ignored while the game's $game ran"
    fi
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "SIG$signal ended the game's $game with status $status"
    [ -f "$work/saveg.dat" ] || fail "SIG$signal ended the game's $game without its save at exit"
    ! grep -q ': after$' "$work/out.txt" || fail "the line after the unison ran after SIG$signal"
    naps_after=$(grep -c ': napped$' "$work/out.txt")
    [ $((naps_after - naps_before)) -le 2 ] ||
      fail "$((naps_after - naps_before)) calls went on after SIG$signal came: the request was not seen after each"
    echo "$game, SIG$signal: ended with status 0"
  done
done
