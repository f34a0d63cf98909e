#!/usr/bin/env bash
# Start-up in game folders where a file that start-up reads before any window is there but opens
# as no regular file: system.ini, the boot script (the default one or the one BOOT= names) and a
# part pack beside the root pack, as a FIFO (whose open would wait for a writer that never comes),
# a folder or a link that leads nowhere. Each is refused at once and named, with what is wrong with
# it, on standard error (headless, where the box's text goes): system.ini and the boot script end
# start-up unless a pack holds them, a part pack is told of and the game goes on. A folder without system.ini, or with a
# plain one, still plays. Every run is bounded, so a start-up that waits fails its case rather than
# holding the test; the bound is far beyond any start-up, as only a wait for ever matters.
# Usage: StartupFileTroubles.sh ORVANTE ORVANTE_PACK WORK_FOLDER
set -euo pipefail
orvante=$1 packtool=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What each case's setup runs inside its game folder: a boot script that ends the game at once,
# plain settings, and a root pack of both.
script() { printf '[wait time=1]\n' >main.iet; }
settings() { printf '[WINDOWS]\nWIDTH=320\nHEIGHT=240\n%s\n' "${1:-}" >system.ini; }
pack() {
  mkdir data && (cd data && settings && script)
  "$packtool" create root.pfs data --charset UTF-8 >/dev/null
  rm -r data
}

again="ゲームをもう一度ダウンロードするか、コピーし直してください。"
pipe="は通常のファイルではありません (パイプかデバイスです)。
$again"
folder="はファイルではなく、フォルダです。
$again"
dangling="は行き先のないリンクです。
リンクを直すか、$again"
goes_on="ゲームはこのまま始めますが、読めないデータは欠けたままです。"

# row NAME SETUP STATUS TEXT: the game folder NAME, made by the commands SETUP inside it, ends
# with STATUS within the bound (0: its script ran to the end; 1: it never started), and its
# standard error holds "起動エラー: " followed by TEXT; an empty TEXT: no start-up error at all.
row() {
  local name=$1 setup=$2 status=$3 text=$4 got=0 err
  mkdir "$name"
  (cd "$name" && eval "$setup")
  timeout -k 10 30 "$orvante" -gamedir "$work/$name" >"$name.out" 2>"$name.err" </dev/null || got=$?
  err=$(cat "$name.err")
  if [[ $got == 124 ]]; then
    fail "$name: still running after 30 s: $err"
    return
  elif [[ $got != "$status" ]]; then
    fail "$name: the program ended with $got, not $status: $err"
    return
  fi
  if [[ -z $text ]]; then
    [[ $err != *"起動エラー"* ]] || fail "$name: a start-up error where none was due: $err"
  else
    [[ $err == *"起動エラー: $text"* ]] || fail "$name: standard error lacks '起動エラー: $text'; it holds: $err"
  fi
}

row ini_fifo 'script; mkfifo system.ini' 1 "system.ini $pipe

設定ファイルパス: $work/ini_fifo/system.ini"
row ini_folder 'script; mkdir system.ini' 1 "system.ini $folder"
row ini_dangling 'script; ln -s lost.ini system.ini' 1 "system.ini $dangling"
# The pack holds system.ini as well: the FIFO is passed over, not waited on, and the game plays.
row ini_fifo_over_pack 'pack; mkfifo system.ini' 0 ""
row ini_missing 'script' 0 ""
row ini_plain 'script; settings' 0 ""
row boot_fifo 'settings; mkfifo main.iet' 1 "main.iet $pipe

パックファイルパス: "
row boot_named_fifo 'settings BOOT=start.iet; script; mkfifo start.iet' 1 "start.iet $pipe"
row boot_folder 'settings; mkdir main.iet' 1 "main.iet $folder"
row boot_dangling 'settings; ln -s lost.iet main.iet' 1 "main.iet $dangling"
# The pack holds the script as well: the FIFO is passed over, not waited on, and the game plays.
row boot_fifo_over_pack 'pack; mkfifo main.iet' 0 ""
# A part pack is opened only as a regular file: a FIFO beside the root pack would hold the pack's
# first lookup, system.ini's, in its open. It is told of, and the game plays or its error names it.
row part_fifo 'pack; mkfifo root.pfs.001' 0 "root.pfs.001 $pipe
$goes_on"
row part_fifo_without_script 'settings BOOT=start.iet; pack; mkfifo root.pfs.001' 1 "起動スクリプトが見つかりません:
start.iet
root.pfs.001 $pipe"

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "every file that opens as no regular file was named at once"
