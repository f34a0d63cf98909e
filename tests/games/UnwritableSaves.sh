#!/usr/bin/env bash
# Saves where nothing can be written, played by the real program.
# 1. A disk on which every write fails (a file size limit of 0 fails each written byte with
#    EFBIG, for root too, as a full disk does): the game plays to its end, the player is told
#    once (headless, the message box goes to standard error), the log names each file once
#    (a warning, at level 2), and no file or temporary file is left in the game folder.
# 2. A game folder that cannot be written (a game installed read-only), without SAVEPATH: the
#    saves go to $XDG_DATA_HOME/<game folder's name>. Root writes into any folder, so as root
#    the game runs in a user namespace of its own, where it is nobody; where no such namespace
#    can be made, this part is skipped and says so.
# Usage: UnwritableSaves.sh ORVANTE SCRATCH_FOLDER
set -u
orvante=${1:?program}
work=${2:?scratch folder}

fail() {
  echo "FAIL: $*"
  exit 1
}

count() { # count TEXT IN
  grep -cF -- "$1" <<<"$2"
}

make_game() { # make_game FOLDER [DEBUG_LEVEL]
  mkdir -p "$1"
  printf '[WINDOWS]\nDEBUG_MODE=1\nDEBUG_LEVEL=%s\nCHARSET=utf-8\nWIDTH=64\nHEIGHT=48\n' "${2:-1}" >"$1/system.ini"
  {
    printf '[var name=g.cleared data=1]\n[var name=n data=0]\n[loop estimate="$n<20"]\n'
    printf '[save file=a.dat]\n[save file=b.dat]\n[var name=n data="$n+1"]\n[/loop]\n'
    printf '[debugprint data=done level=1]\n'
  } >"$1/main.iet"
}

chmod -R u+w "$work" 2>/dev/null
rm -rf "$work"
make_game "$work/full" 2
out=$( (trap '' XFSZ; ulimit -f 0; "$orvante" -gamedir "$work/full" 2>&1); echo "status $?")
[ "$(count 'status 0' "$out")" = 1 ] || fail "the game did not end well: $out"
[ "$(count 'main.iet(8): done' "$out")" = 1 ] || fail "the game did not play to its end: $out"
[ "$(count 'セーブエラー' "$out")" = 1 ] || fail "the player was not told exactly once: $out"
for file in a.dat b.dat saveg.dat system.dat; do
  [ "$(count "セーブファイル $file を書き込めません" "$out")" = 1 ] || fail "$file is not logged exactly once: $out"
done
left=$(ls -A "$work/full" | tr '\n' ' ')
[ "$left" = "main.iet system.ini " ] || fail "the game folder holds $left"
echo "a full disk: told once, each file logged once, nothing left"

make_game "$work/installed/Read Only Game"
mkdir -p "$work/data"
chmod 0555 "$work/installed/Read Only Game"
chmod 0777 "$work/data"
run=()
if [ "$(id -u)" = 0 ]; then
  if ! unshare --user true 2>/dev/null; then
    echo "skipped the read-only game folder: running as root, who writes into any folder, and no user namespace can be made"
    exit 0
  fi
  run=(unshare --user)
fi
out=$(XDG_DATA_HOME="$work/data" "${run[@]}" "$orvante" -gamedir "$work/installed/Read Only Game" 2>&1; echo "status $?")
chmod 0755 "$work/installed/Read Only Game"
[ "$(count 'status 0' "$out")" = 1 ] || fail "the installed game did not end well: $out"
[ "$(count "$work/data/Read Only Game に書きます" "$out")" = 1 ] || fail "the log does not say where the saves go: $out"
[ "$(count 'セーブエラー' "$out")" = 0 ] || fail "saves failed: $out"
left=$(ls -A "$work/data/Read Only Game" | tr '\n' ' ')
[ "$left" = "a.dat b.dat saveg.dat system.dat " ] || fail "the saves folder holds $left"
left=$(ls -A "$work/installed/Read Only Game" | tr '\n' ' ')
[ "$left" = "main.iet system.ini " ] || fail "the installed game's folder holds $left"
echo "a read-only game folder: saves in \$XDG_DATA_HOME/Read Only Game"
