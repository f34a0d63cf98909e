# Sourced by the tables of games with troubled files (GameFileTroubles.sh, LargeGameFiles.sh),
# whose `work` names their scratch folder.

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What a case's setup runs inside its game folder: settings at the run's level (with an extra
# line).
settings() {
  printf '[WINDOWS]\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=1\nDEBUG_LEVEL=%s\n%s\n' "$level" "${1:-}" >system.ini
}
lua_include='[lua]
function go(e) e:include("lib.lua") end
[/lua]
[calllua function=go]'

# play_levels NAME SETUP STATUS TEXT DETAIL: at debug levels 1 and 2, the game folder NAME-LEVEL,
# made by the commands SETUP inside it, is played by the table's own `play DIR` (which sets `got`
# to its status and writes its output to DIR.out, 124 or 137 when it did not end within `bound`
# seconds) and must end with STATUS (0: the game played on to its script's end, "the end"; 1: it
# never started). Its output holds TEXT at both levels (when not empty) and DETAIL at level 2
# only; @DIR@ in either stands for the game folder's path.
play_levels() {
  local name=$1 setup=$2 status=$3 text=$4 detail=$5 dir out level
  for level in 1 2; do
    dir="$work/$name-$level"
    mkdir "$dir"
    (cd "$dir" && eval "$setup")
    play "$dir"
    out=$(cat "$dir.out")
    local want=${text//@DIR@/$dir} more=${detail//@DIR@/$dir}
    if [[ $got == 124 || $got == 137 ]]; then
      fail "$name at level $level: still running after $bound s: $out"
      continue
    elif [[ $got != "$status" ]]; then
      fail "$name at level $level: the program ended with $got, not $status: $out"
      continue
    fi
    if [[ $status == 0 && $out != *"): the end"* ]]; then
      fail "$name at level $level: the game did not play on to its end: $out"
    fi
    [[ -z $want || $out == *"$want"* ]] || fail "$name at level $level: the output lacks '$want'; it holds: $out"
    if [[ $level == 2 ]]; then
      [[ $out == *"$more"* ]] || fail "$name at level 2: the output lacks '$more'; it holds: $out"
    elif [[ $out == *"$more"* ]]; then
      fail "$name at level 1: a line of level 2, '$more', in: $out"
    fi
  done
}

# finish WHAT: the table's verdict; WHAT says what held when every case passed.
finish() {
  if ((failures > 0)); then
    echo "$failures failed" >&2
    exit 1
  fi
  echo "$1"
}
