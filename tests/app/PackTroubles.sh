#!/usr/bin/env bash
# Start-up in game folders whose packs a player's copy damaged, as the player meets it (headless,
# where the box's text goes to standard error): a root pack that is there but no file that opens
# (a folder, a link that leads nowhere or in a loop, a FIFO, a file this user may not read), a
# system.ini whose boot script is missing, a part pack cut short that held the boot script, and a
# root pack cut short whose boot script survived. Each case names the pack and what is wrong with
# it; the FIFO is refused at once rather than waited on; the cut-short pack that still boots tells
# the player and the game goes on.
# Usage: PackTroubles.sh ORVANTE ORVANTE_PACK WORK_FOLDER
set -euo pipefail
orvante=$1 packtool=$2 work=$3
rm -rf "$work" && mkdir -p "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# play NAME STATUS [COMMAND...]: runs the program on the game folder NAME (through COMMAND, e.g.
# as another user) and checks its exit status. The bound only ends a program that waits for ever.
play() {
  local name=$1 status=$2 got=0
  shift 2
  timeout 60 "$@" "$orvante" -gamedir "$work/$name" >"$work/$name.out" 2>"$work/$name.err" </dev/null || got=$?
  [[ $got == "$status" ]] ||
    fail "$name: the program ended with $got, not $status (124: still running after 60 s): $(cat "$work/$name.err")"
}

# says NAME TEXT: standard error holds TEXT (lines and all).
says() {
  local err
  err=$(cat "$work/$1.err")
  [[ $err == *"$2"* ]] || fail "$1: standard error lacks '$2'; it holds: $err"
}

# pack NAME FOLDER: the pack NAME made from FOLDER's files.
pack() { "$packtool" create "$1" "$2" --charset UTF-8 >/dev/null; }

again="ゲームをもう一度ダウンロードするか、コピーし直してください。"
cd "$work"

# A root pack that is there but does not open as a file: the pack and what is wrong with it.
mkdir -p folder/root.pfs dangling loop fifo
ln -s lost.pfs dangling/root.pfs
ln -s root.pfs loop/root.pfs
mkfifo fifo/root.pfs
play folder 1
says folder "起動エラー: root.pfs はファイルではなく、フォルダです。
$again

パックファイルパス: $work/folder/root.pfs (開けません)
"
for name in dangling loop; do
  play $name 1
  says $name "起動エラー: root.pfs は行き先のないリンクです。
リンクを直すか、$again
"
done
# Refused at once: a FIFO's open would wait for a writer that never comes.
play fifo 1
says fifo "起動エラー: root.pfs は通常のファイルではありません (パイプかデバイスです)。
$again
"

# A whole pack that this user may not read. Root reads any file, so root plays it as nobody.
mkdir -p unreadable/data
printf '[s]\n' >unreadable/data/main.iet
(cd unreadable && pack root.pfs data && rm -r data && chmod 000 root.pfs)
as_other=()
if [[ $(id -u) == 0 ]]; then
  as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
play unreadable 1 "${as_other[@]}"
says unreadable "起動エラー: root.pfs を読み込めません: 読み取る権限がありません。
このユーザーが読めるよう、ファイルの持ち主か権限を直してください (chmod a+r)。
"

# system.ini names a boot script that is not there (a mistyped BOOT=).
mkdir -p mistyped
printf '[WINDOWS]\nBOOT=start.iet\n' >mistyped/system.ini
printf '[s]\n' >mistyped/main.iet
play mistyped 1
says mistyped "起動エラー: 起動スクリプトが見つかりません:
start.iet
このファイルは、ゲームのフォルダにもそのパックにもありません。
system.ini の BOOT= の名前を確かめてください (BOOT= がなければ main.iet)。
"

# The part pack that held the boot script was cut short, inside the script's bytes.
mkdir -p part/root part/patch
printf '[WINDOWS]\nWIDTH=320\nHEIGHT=240\n' >part/root/system.ini
printf '[debugprint data="from the patch"]\n' >part/patch/main.iet
(cd part && pack root.pfs root && pack root.pfs.001 patch && truncate -s -5 root.pfs.001 && rm -r root patch)
play part 1
says part "起動エラー: 起動スクリプトが見つかりません:
main.iet
root.pfs.001 が途中で切れています: "
says part "$again"

# A root pack cut short that still holds its boot script: the player hears of the damage, and
# the game goes on and ends by itself. The same pack whole says nothing.
for name in cut whole; do
  mkdir -p $name/data/sound
  printf '[WINDOWS]\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n' >$name/system.ini
  printf '[debugprint data="booted"]\n' >$name/data/main.iet
  head -c 3000 /dev/zero >$name/data/sound/bgm.ogg
  (cd $name && pack root.pfs data && rm -r data)
done
truncate -s -1000 cut/root.pfs
for name in cut whole; do
  play $name 0
  grep -q "main.iet(1): booted" $name.out $name.err || fail "$name: the game did not run: $(cat $name.err)"
done
says cut "起動エラー: root.pfs が途中で切れています: "
says cut "$again
ゲームはこのまま始めますが、読めないデータは欠けたままです。"
if grep -q "起動エラー" whole.err; then fail "whole: a whole pack was warned of: $(cat whole.err)"; fi

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "every damaged pack was named"
