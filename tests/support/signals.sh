# Sourced by the game tests that send signals.

# fail TEXT: says what failed; the test ends with `exit "$failed"`.
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# signals_of FILE: the mask and the ignored signals of a /proc/*/status copy, as numbers
# ("SigBlk: X SigIgn: Y"); of those ignored only the standard ones (1 to 31), since the C
# library's own are above.
signals_of() {
  local blocked ignored
  blocked=$(awk '/^SigBlk:/ {print $2}' "$1" 2>/dev/null)
  ignored=$(awk '/^SigIgn:/ {print $2}' "$1" 2>/dev/null)
  [ -n "$blocked" ] && [ -n "$ignored" ] || return 1
  echo "SigBlk: $((16#$blocked)) SigIgn: $((16#$ignored & 0x7fffffff))"
}
#
# taken SIGNAL PID: waits (up to 30 s) until no signal SIGNAL sent to the process PID is still
# waiting for a thread of it to take it. Two signals of one kind that the kernel still holds
# for a process are one; on a busy machine a process may wait that long for a core. So a
# second request of the same kind is sent once the first has been taken.
taken() {
  local number mask
  number=$(kill -l "$1") || return 1
  for _ in $(seq 600); do
    mask=$(awk '/^ShdPnd:/ {print $2}' "/proc/$2/status" 2>/dev/null) || return 0
    [ -n "$mask" ] || return 0
    (((16#$mask >> (number - 1)) & 1)) || return 0
    sleep 0.05
  done
  return 1
}

# stopped PID: waits (up to 30 s) until every thread of the process PID has stopped (after a
# SIGSTOP): signals sent from then on wait together until it is continued, as they do for a
# process that waits for a core on a busy machine.
stopped() {
  local task state all
  for _ in $(seq 600); do
    all=1
    for task in /proc/"$1"/task/*/stat; do
      state=$(sed 's/.*) \(.\).*/\1/' "$task" 2>/dev/null) || continue
      [ "$state" = T ] || all=0
    done
    [ "$all" = 1 ] && return 0
    sleep 0.05
  done
  return 1
}

# wait_for_line FOLDER LINE: true once the game in FOLDER has logged LINE to FOLDER/out.txt
# (waits up to 30 s).
wait_for_line() {
  for _ in $(seq 600); do
    grep -q ": $2\$" "$1/out.txt" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# wait_for_file FILE: true once FILE holds something, as a program writes its process id there
# (waits up to 30 s).
wait_for_file() {
  for _ in $(seq 600); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# close_window CLOSE_WINDOW_PROGRAM PID: once a window of the process PID is on the screen (as
# `CLOSE_WINDOW_PROGRAM --state` sees it), asks it to close as a window manager does at the
# player's click (waits up to 30 s). The game's log says nothing of its window: on a busy machine
# the program has been seen to find none just after a line that the game logs once started. So
# it asks again until it has sent the message (one that finds no window sends nothing). False
# when it never could; `closed_at` is the time (microseconds) just before the try that sent it.
close_window() {
  for _ in $(seq 600); do
    if [ "$("$1" --state "$2" 2>/dev/null)" = mapped ]; then
      closed_at=${EPOCHREALTIME//[^0-9]/}
      "$1" "$2" >/dev/null 2>&1 && return 0
    fi
    sleep 0.05
  done
  return 1
}

# ready_for_session_end PID: waits (up to 30 s) until the game PID, started as a process group
# of its own (set -m), can be ended as a desktop session ends it: its group is there, and it
# catches SIGTERM and SIGHUP (a signal sent before would end it by its default, without a save).
ready_for_session_end() {
  local key value
  for _ in $(seq 600); do
    if kill -0 -- -"$1" 2>/dev/null; then
      while read -r key value; do
        [ "$key" = SigCgt: ] || continue
        (((16#$value >> (${signal_numbers[TERM]} - 1)) & (16#$value >> (${signal_numbers[HUP]} - 1)) & 1)) &&
          return 0
      done 2>/dev/null <"/proc/$1/status"
    fi
    sleep 0.05
  done
  return 1
}

# has_ended PID: true once the process PID has ended, whether or not its parent has reaped it
# yet (a signal sent to it then still "succeeds").
has_ended() {
  local state
  state=$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null) || return 0
  [ "$state" = Z ] || [ "$state" = X ]
}

# wait_for_end PID: true once the process PID (a child of the caller) has ended (waits up to 30 s).
wait_for_end() {
  for _ in $(seq 600); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# ended_with_save NAME PID FOLDER AFTER: waits (up to 30 s) for the game PID, a child of the
# caller, to end, and fails NAME unless it ended with status 0 and its save at exit
# (FOLDER/saveg.dat); AFTER names what should have ended it ("SIGTERM"). False when anything
# failed; `status` holds the game's status (empty when it runs on).
ended_with_save() {
  local ok=0
  status=
  wait_for_end "$2" || { fail "$1: the game still runs 30 s after $4"; return 1; }
  wait "$2"
  status=$?
  if [ "$status" != 0 ]; then
    fail "$1: the game ended with $status$( ((status > 128)) && echo " (SIG$(kill -l "$status"))"), not 0 (its save at exit)"
    ok=1
  fi
  [ -f "$3/saveg.dat" ] || { fail "$1: no save at exit"; ok=1; }
  return "$ok"
}

# pending SIGNAL PID: true while a signal SIGNAL (HUP, INT or TERM) sent to the process PID
# waits for a thread of it to take it; false once it has been taken, or the process has ended.
# Shell builtins only, for tests that measure how soon a signal follows another: a program
# started to look would itself wait for a core on a busy machine.
declare -A signal_numbers=([HUP]=$(kill -l HUP) [INT]=$(kill -l INT) [TERM]=$(kill -l TERM))
pending() {
  local key value
  while read -r key value; do
    case $key in
    State:) [ "${value%% *}" != Z ] || return 1 ;;
    ShdPnd:)
      (((16#$value >> (${signal_numbers[$1]} - 1)) & 1))
      return
      ;;
    esac
  done 2>/dev/null <"/proc/$2/status"
  return 1
}
