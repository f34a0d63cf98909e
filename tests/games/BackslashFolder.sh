#!/usr/bin/env bash
# A game in a folder whose name holds a backslash, played by the real program: the backslash is
# part of the folder's name, while in the script's names inside the game it still parts folders.
# The game calls a script of a sub-folder, saves into a folder it makes and loads that save; no
# folder is made beside the game's (as the name cut at its backslash would be).
# Usage: BackslashFolder.sh ORVANTE SCRATCH_FOLDER
set -u
orvante=${1:?program}
work=${2:?scratch folder}

fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$work"
game="$work/my\\game"
mkdir -p "$game/sub"
printf '[WINDOWS]\nDEBUG_MODE=1\nDEBUG_LEVEL=1\nCHARSET=utf-8\nWIDTH=64\nHEIGHT=48\n' >"$game/system.ini"
cat >"$game/main.iet" <<'EOF'
[call file="sub\\part.iet" label=hello]
[save file="saves\\slot.dat"]
[var name=g.loads data="$g.loads+1"]
[if estimate="$g.loads==1"]
[load file="saves\\slot.dat"]
[/if]
[debugprint data="$'loads: '+g.loads" level=1]
EOF
printf '*hello\n[debugprint data="hello from the sub-folder" level=1]\n[return]\n' >"$game/sub/part.iet"

# A game that could not be written would put its saves in the user's data folder: here, in the
# scratch folder.
out=$(XDG_DATA_HOME="$work/data" "$orvante" -gamedir "$game" 2>&1; echo "status $?")
echo "$out"
grep -qF 'status 0' <<<"$out" || fail "the game did not end well"
grep -qF 'sub\part.iet(2): hello from the sub-folder' <<<"$out" || fail "the script of the sub-folder did not run"
grep -qF 'main.iet(7): loads: 2' <<<"$out" || fail "the save did not load"
[ -f "$game/saves/slot.dat" ] || fail "the save is not in the game's folder"
[ -f "$game/saveg.dat" ] || fail "the global data is not in the game's folder"
left=$(ls -A "$work" | tr '\n' ' ')
[ "$left" = 'my\game ' ] || fail "the scratch folder holds $left"
echo "the game in a folder named with a backslash played"
