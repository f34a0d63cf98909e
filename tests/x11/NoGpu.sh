#!/usr/bin/env bash
# On a machine without a GPU (Mesa's LIBGL_ALWAYS_SOFTWARE=1 says so here, whatever the machine
# running the test has), the game draws with the software renderer and never loads OpenGL: no
# library of OpenGL or its drivers is mapped into the running process. With -fgr it draws with
# OpenGL, and the same look at its libraries finds them, which shows the look can see them.
# Runs under xvfb-run. Usage: NoGpu.sh ORVANTE GAME_FOLDER WORK_FOLDER
set -euo pipefail
orvante=$1 game=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cp -r "$game"/. "$work"/
out=$work/out.txt
pid=
trap 'kill $pid 2>/dev/null || true' EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- the game printed:" >&2
  cat "$out" >&2
  exit 1
}
printed() { grep -q -- "$1" "$out"; }
# OpenGL's loaders and Mesa's drivers (libepoxy, linked in, loads them only when asked).
gl_libraries() { { grep -E 'libGL|libEGL|libglapi|libgallium|_dri\.so|libLLVM' "/proc/$pid/maps" || true; } | awk '{print $6}' | sort -u; }

# start ENV... -- ARGS...: the game in the background until it prints "ready".
start() {
  : >"$out"
  local env=()
  while [[ $1 != -- ]]; do env+=("$1"); shift; done
  shift
  env "${env[@]}" "$orvante" -gamedir "$work" "$@" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 400); do
    printed ready && return 0
    kill -0 "$pid" 2>/dev/null || fail "the game ended before its first frame"
    sleep 0.05
  done
  fail "timed out waiting for the first frame"
}

start LIBGL_ALWAYS_SOFTWARE=1 --
printed "^レンダラー: ソフトウェア (GPU が見つからないため" || fail "the software renderer was not chosen for want of a GPU"
loaded=$(gl_libraries)
[[ -z $loaded ]] || fail "OpenGL's libraries are loaded although the software renderer draws: $loaded"
kill "$pid"; wait "$pid" 2>/dev/null || true

start LIBGL_ALWAYS_SOFTWARE=1 -- -fgr
printed "^レンダラー: OpenGL (.*-fgr による)" || fail "-fgr did not force OpenGL"
[[ -n $(gl_libraries) ]] || fail "OpenGL draws, but none of its libraries shows in the process's map"
kill "$pid"; wait "$pid" 2>/dev/null || true
echo "software without OpenGL's libraries; OpenGL with -fgr"
