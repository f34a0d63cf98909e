#!/usr/bin/env bash
# Alt+Enter in a real X11 window (run under xvfb-run with a 1920 x 1080 screen): the game goes
# full screen over the whole screen, a click at the screen's centre reaches the layer at the
# game's centre, and a second Alt+Enter brings back the window at its own size and place.
# The keys and the click come from the X server's test extension (xdotool), as a player's do.
# A desktop has a window manager, which is what carries out a window's full-screen request:
# Openbox plays that part.
# Usage: FullScreen.sh ORVANTE GAME_FOLDER WORK_FOLDER
set -euo pipefail
orvante=$1 game=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cp -r "$game"/. "$work"/
out=$work/out.txt
: >"$out"
openbox --config-file /dev/null --startup "touch $work/wm-ready" >"$work/openbox.txt" 2>&1 &
wm=$!
pid=
trap 'kill $pid $wm 2>/dev/null || true' EXIT

fail() {
  echo "FAIL: $*" >&2
  [[ -n "${window:-}" ]] && echo "window: $(geometry)" >&2
  echo "--- the game printed:" >&2
  cat "$out" >&2
  exit 1
}
# wait_for WHAT COMMAND...: runs the command every 50 ms until it succeeds, for at most 20 s.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 400); do
    if "$@"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "the game ended while waiting for $what"
    sleep 0.05
  done
  fail "timed out waiting for $what"
}
printed() { grep -q -- "$1" "$out"; }
geometry() { xdotool getwindowgeometry --shell "$window" | tr '\n' ' '; }
geometry_is() { [[ "$(geometry)" == *"WIDTH=$1 HEIGHT=$2 "* ]]; }

for _ in $(seq 400); do
  [[ -e "$work/wm-ready" ]] && break
  sleep 0.05
done
[[ -e "$work/wm-ready" ]] || fail "the window manager did not start: $(cat "$work/openbox.txt")"
"$orvante" -gamedir "$work" -fgr >"$out" 2>&1 &
pid=$!

found() { xdotool search --onlyvisible --pid "$pid" >/dev/null; }
wait_for "the game's window" found
window=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
wait_for "the first frame" printed "ready"
# Full screen and resizing are the GPU renderer's: the run means nothing on software.
printed "^レンダラー: OpenGL (" || fail "the game does not draw on the GPU renderer"
geometry_is 320 240 || fail "the window is not the game's size: $(geometry)"
before=$(geometry)

xdotool windowactivate --sync "$window"
xdotool key alt+Return
wait_for "full screen" geometry_is 1920 1080
wait_for "the script to see full screen" printed "full screen 1"
# The game is 4.5 times enlarged between bars; the screen's centre is the game's centre. The
# button is held for a few frames, as a player's finger does: the game reads the buttons once a
# frame.
xdotool mousemove 960 540 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1
wait_for "the click at the centre" printed "centre clicked"

xdotool key alt+Return
wait_for "the window again" geometry_is 320 240
# The window manager gives the window back its size first and its place a moment later, after
# it has framed the window again; on a busy machine the two can come a second or more apart (the
# window was seen a frame's width off its place for two seconds).
back_in_place() { [[ "$(geometry)" == "$before" ]]; }
for _ in $(seq 400); do back_in_place && break; sleep 0.05; done
back_in_place || fail "the window came back as $(geometry), not $before"
wait_for "the script to see the window" printed "done"
grep -q "full screen 0" "$out" || fail "the script did not see full screen end"
echo "full screen entered and left"
