#!/usr/bin/env bash
# Saves where nothing can be written, played by the real program.
# 1. A disk on which every write fails (a file size limit of 0 fails each written byte with
#    EFBIG, for root too, as a full disk does): the game plays to its end, the player is told
#    once (headless, the message box goes to standard error), the log names each file once
#    (a warning, at level 2), and no file or temporary file is left in the game folder.
#    Asked to end, a game whose save at exit fails says so in one line on standard error,
#    whatever its debug level.
# 2. A save larger than the file size limit (ulimit -f), with SIGXFSZ as a shell leaves it
#    (it kills): the write fails with "too large" instead, in play and at exit; the game goes
#    on and ends with status 0, the old file stays as it was and no temporary file is left.
# 3. A -gamedir that names no game (a folder that does not exist) leaves nothing behind, in the
#    user's data folder or elsewhere.
# 4. A game folder that cannot be written (a game installed read-only), without SAVEPATH: the
#    saves go to $XDG_DATA_HOME/orvante/<game folder's name>-<hash of its path>, made by the
#    first save; two such games in folders of one name save apart. Root writes into any folder,
#    so as root the games run in a user namespace of their own, where they are nobody; where no
#    such namespace can be made, this part is skipped and says so.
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

# The same disk, and the game asked to end while it waits at debug level 1, where a disk's
# failure is no line of the log: the lost save at exit is one line on standard error.
mkdir -p "$work/full-exit"
printf '[WINDOWS]\nDEBUG_MODE=1\nDEBUG_LEVEL=1\nCHARSET=utf-8\nWIDTH=64\nHEIGHT=48\n' >"$work/full-exit/system.ini"
printf '[var name=g.cleared data=1]\n[debugprint data=waiting level=1]\n[wait time=100000]\n' >"$work/full-exit/main.iet"
(
  trap '' XFSZ
  ulimit -f 0
  exec "$orvante" -gamedir "$work/full-exit"
) > >(cat >"$work/full-exit.out") 2> >(cat >"$work/full-exit.err") &
game=$!
for _ in $(seq 200); do
  grep -q ': waiting$' "$work/full-exit.out" 2>/dev/null && break
  sleep 0.1
done
kill -TERM "$game"
wait "$game"
status=$?
sleep 0.2 # the pipes' readers
[ "$status" = 0 ] || fail "the game asked to end on a full disk ended with $status"
# The file size limit fails each write with EFBIG.
expected="orvante: セーブエラー: 終了時のセーブを書き込めませんでした: saveg.dat（ファイルが大きすぎます）、system.dat（ファイルが大きすぎます）。セーブフォルダ: $work/full-exit。前のファイルはそのまま残ります"
err=$(cat "$work/full-exit.err")
[ "$err" = "$expected" ] ||
  fail "standard error does not hold the one line of the lost save: $err"
[ "$(cat "$work/full-exit.out")" = "main.iet(2): waiting" ] || fail "the log at level 1 says more: $(cat "$work/full-exit.out")"
echo "a full disk at the save at exit: one line on standard error"

# A first run saves a small "g." variable; the second, under a limit of 256 KiB, a 512 KiB one
# that does not compress (random base64), so saveg.dat cannot be written: in play at its
# "save", then at exit.
large="$work/too-large"
mkdir -p "$large"
printf '[WINDOWS]\nDEBUG_MODE=1\nDEBUG_LEVEL=2\nCHARSET=utf-8\nWIDTH=64\nHEIGHT=48\n' >"$large/system.ini"
printf '[var name=g.big data=small]\n' >"$large/main.iet"
"$orvante" -gamedir "$large" >/dev/null 2>&1 || fail "the small save did not end well"
cp "$large/saveg.dat" "$work/saveg.before"
{
  printf '[var name=g.big data="%s"]\n' "$(head -c 393216 /dev/urandom | base64 -w0)"
  printf '[save file=a.dat]\n[debugprint data=saved level=1]\n[wait time=100000]\n'
} >"$large/main.iet"
(
  ulimit -f 256
  exec "$orvante" -gamedir "$large"
) > >(cat >"$work/too-large.out") 2> >(cat >"$work/too-large.err") &
game=$!
for _ in $(seq 200); do
  grep -q ': saved$' "$work/too-large.out" 2>/dev/null && break
  kill -0 "$game" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$game" 2>/dev/null
wait "$game"
status=$?
sleep 0.2 # the pipes' readers
out=$(cat "$work/too-large.out")
[ "$status" = 0 ] || fail "the game with a save past the file size limit ended with $status: $out $(cat "$work/too-large.err")"
[ "$(count 'main.iet(3): saved' "$out")" = 1 ] || fail "the game did not go on after its save: $out"
[ "$(count 'セーブファイル saveg.dat を書き込めません（ファイルが大きすぎます）' "$out")" = 1 ] ||
  fail "the log does not say that saveg.dat was too large: $out"
expected="orvante: セーブエラー: 終了時のセーブを書き込めませんでした: saveg.dat（ファイルが大きすぎます）。セーブフォルダ: $large。前のファイルはそのまま残ります"
[ "$(count "$expected" "$(cat "$work/too-large.err")")" = 1 ] ||
  fail "standard error does not hold the one line of the lost save at exit: $(cat "$work/too-large.err")"
cmp -s "$large/saveg.dat" "$work/saveg.before" || fail "the old saveg.dat was changed"
left=$(cd "$large" && ls -A | grep -F .tmp)
[ -z "$left" ] || fail "temporary files were left: $left"
echo "a save past the file size limit: too large, in play and at exit; the old file kept"

mkdir -p "$work/empty-data"
out=$(XDG_DATA_HOME="$work/empty-data" SDL_VIDEODRIVER=dummy "$orvante" -gamedir "$work/no-such-game" 2>&1; echo "status $?")
[ "$(count 'status 1' "$out")" = 1 ] || fail "a mistyped -gamedir did not end as a start-up error: $out"
left=$(ls -A "$work/empty-data" | tr '\n' ' ')
[ -z "$left" ] || fail "a mistyped -gamedir made $left in the user's data folder"
[ ! -e "$work/no-such-game" ] || fail "a mistyped -gamedir made the folder it names"
echo "a mistyped -gamedir: nothing made"

for game in "$work/installed/Read Only Game" "$work/installed/a/game" "$work/installed/b/game"; do
  make_game "$game"
  chmod 0555 "$game"
done
mkdir -p "$work/data"
chmod 0777 "$work/data"
run=()
if [ "$(id -u)" = 0 ]; then
  if ! unshare --user true 2>/dev/null; then
    echo "skipped the read-only game folders: running as root, who writes into any folder, and no user namespace can be made"
    exit 0
  fi
  run=(unshare --user)
fi
play() { # play GAME_FOLDER: the game's output and exit status
  XDG_DATA_HOME="$work/data" "${run[@]}" "$orvante" -gamedir "$1" 2>&1
  echo "status $?"
}
out=$(play "$work/installed/Read Only Game")
[ "$(count 'status 0' "$out")" = 1 ] || fail "the installed game did not end well: $out"
saves=("$work/data/orvante/Read Only Game-"*)
[ ${#saves[@]} = 1 ] && [ -d "${saves[0]}" ] || fail "no single save folder in $work/data/orvante: $(ls -A "$work/data/orvante")"
[[ ${saves[0]} =~ -[0-9a-f]{12}$ ]] || fail "the save folder ${saves[0]} does not end in the path's hash"
[ "$(count "${saves[0]} に書きます" "$out")" = 1 ] || fail "the log does not say where the saves go: $out"
[ "$(count 'セーブエラー' "$out")" = 0 ] || fail "saves failed: $out"
left=$(ls -A "${saves[0]}" | tr '\n' ' ')
[ "$left" = "a.dat b.dat saveg.dat system.dat " ] || fail "the saves folder holds $left"
left=$(ls -A "$work/installed/Read Only Game" | tr '\n' ' ')
[ "$left" = "main.iet system.ini " ] || fail "the installed game's folder holds $left"
echo "a read-only game folder: saves in \$XDG_DATA_HOME/orvante/Read Only Game-<hash>"

for game in a b; do
  out=$(play "$work/installed/$game/game")
  [ "$(count 'status 0' "$out")" = 1 ] || fail "the installed game $game did not end well: $out"
done
saves=("$work/data/orvante/game-"*)
[ ${#saves[@]} = 2 ] || fail "two games named game share a save folder: $(ls -A "$work/data/orvante")"
for folder in "${saves[@]}"; do
  left=$(ls -A "$folder" | tr '\n' ' ')
  [ "$left" = "a.dat b.dat saveg.dat system.dat " ] || fail "$folder holds $left"
done
for game in "$work/installed/Read Only Game" "$work/installed/a/game" "$work/installed/b/game"; do
  chmod 0755 "$game"
done
echo "two read-only games named game: a save folder each"
