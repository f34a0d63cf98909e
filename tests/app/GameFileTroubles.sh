#!/usr/bin/env bash
# Games whose files are there but are no regular files, at debug levels 1 and 2: the boot script
# (the default main.iet and one that BOOT= names), a script that a jump leads to, tag.ini, a Lua
# file that a script includes, a picture of the first scene, a sound, a movie over the window and
# the global save, each a FIFO (whose open would wait for a writer that never comes); a picture
# and a font that are links to a device; a tag.ini that the player may not read; BOOT=start
# beside a folder start/ without start.iet; and a root.pfs beside the game's own files that is a
# FIFO, a folder, a link that leads nowhere or round in a loop, a link to a device, a socket or a
# file the player may not read. None is waited on, at either level: a missing boot script ends
# start-up naming it, anything else is passed over as a missing file is and the game plays on to
# its end (from its folder's files, past the root.pfs). The output names the file by the game's
# own name for it, never by what a link leads to: at level 1 the line it has for a missing file
# (the start-up error, the tag's error; none for a pack passed over), at level 2 the line that
# says what stands under the name. Every run is bounded, so a
# game that waits fails its case rather than holding the test; the bound is far beyond any run,
# as only a wait for ever matters.
# Usage: GameFileTroubles.sh ORVANTE WORK_FOLDER
set -euo pipefail
orvante=$1 work=$2
. "$(dirname "$0")/game-rows.sh"
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd -P)
cd "$work"

# Far beyond any run: only a wait for ever matters.
bound=30

# A case's script (main.iet unless named) ends with a line the log shows.
script() { printf '%s\n[debugprint data="the end"]\n' "$1" >"${2:-main.iet}"; }

pipe="は通常のファイルではありません (パイプかデバイスです)"
# Root reads any file: a file that the player may not read is played as nobody, in a folder that
# nobody may write its saves into.
as_player=()
if [[ $(id -u) == 0 ]]; then
  as_player=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# play DIR: plays the game in DIR as `player`, within the bound.
play() {
  got=0
  timeout -k 10 "$bound" "${player[@]}" "$orvante" -gamedir "$1" >"$1.out" 2>&1 </dev/null || got=$?
}

# row NAME SETUP STATUS TEXT DETAIL [PLAYER...]: play_levels (game-rows.sh), PLAYER the command
# that plays the game as another user.
row() {
  player=("${@:6}")
  play_levels "$@"
}

row boot_fifo 'settings; mkfifo main.iet' 1 \
  "起動エラー: main.iet $pipe。" "スクリプトファイル @DIR@/main.iet $pipe"
row boot_named_fifo 'settings BOOT=start.iet; mkfifo start.iet' 1 \
  "起動エラー: start.iet $pipe。" "スクリプトファイル @DIR@/start.iet $pipe"
# The loader looks for start, then start.iet: a folder start is no script, and start.iet is
# what is missing.
row boot_beside_folder 'settings BOOT=start; mkdir start' 1 \
  "起動エラー: 起動スクリプトが見つかりません:
start.iet
" "スクリプトファイルが見つかりません: @DIR@/start (拡張子 .iet を付けた名前も探しました)"
row jump_fifo 'settings; script "[jump file=chapter.iet]"; mkfifo chapter.iet' 0 \
  '[jump file="chapter.iet"] 指定された場所は見つかりません。' "スクリプトファイル @DIR@/chapter.iet $pipe"
# A line tag without tag.ini is ignored with a warning that the file was not found.
row tag_ini_fifo 'settings; script "say hello, world"; mkfifo tag.ini' 0 \
  "タグ設定ファイルが見つからないため、無視されます。" "行タグ定義ファイル @DIR@/tag.ini $pipe"
# A tag.ini that the player may not read is named too: it is there, and line tags are meant.
row tag_ini_unreadable 'settings; script "say hello, world"; printf "[say]\n0=text\n" >tag.ini; chmod 000 tag.ini; chmod 777 .' 0 \
  "タグ設定ファイルが見つからないため、無視されます。" "行タグ定義ファイル @DIR@/tag.ini を開けません (読み取る権限がありません)" "${as_player[@]}"
row lua_include_fifo 'settings; script "$lua_include"; mkfifo lib.lua' 0 \
  "Lua: includeで対象のファイルが見つかりません" "スクリプトファイル @DIR@/lib.lua $pipe"
row picture_fifo 'settings; script "[lyc id=bg file=bg.png]"; mkfifo bg.png' 0 \
  '[lyc file="bg.png" id="bg"]' "画像ファイル @DIR@/bg.png $pipe"
# A link is named by the game's name, not by the device it leads to.
row picture_device_link 'settings; script "[lyc id=bg file=bg.png]"; ln -s /dev/zero bg.png' 0 \
  '[lyc file="bg.png" id="bg"]' "画像ファイル @DIR@/bg.png $pipe"
row font_device_link 'settings; script "[font face=face.ttf]"; ln -s /dev/zero face.ttf' 0 \
  "" "フォントファイル @DIR@/face.ttf $pipe"
row sound_fifo 'settings; script "[seplay id=se file=se.wav loop=0]"; mkfifo se.wav' 0 \
  '[seplay file="se.wav" id="se" loop="0"]' "音声ファイル @DIR@/se.wav $pipe"
# GStreamer opens a movie over the window itself, blocking, as the pipeline starts.
row movie_fifo 'settings; script "[video file=movie.ogv]"; mkfifo movie.ogv' 0 \
  '[video file="movie.ogv"]' "動画ファイル @DIR@/movie.ogv $pipe"
row save_fifo 'settings; script "[wait time=1]"; mkfifo saveg.dat' 0 \
  "" "セーブファイル saveg.dat を読み込めません（通常のファイルではありません）"
# A root.pfs that opens as no regular file is passed over for the game's own files, which play;
# only level 2 tells of it, as the system sees it: a link in a loop leads nowhere, and a link to
# a device is named by the link.
pack="パックファイル @DIR@/root.pfs"
nowhere="は行き先のないリンクです"
row pack_fifo 'settings; script "[wait time=1]"; mkfifo root.pfs' 0 "" "$pack $pipe"
row pack_folder 'settings; script "[wait time=1]"; mkdir root.pfs' 0 "" "$pack はファイルではなく、フォルダです"
row pack_dangling 'settings; script "[wait time=1]"; ln -s lost.pfs root.pfs' 0 "" "$pack $nowhere"
row pack_link_loop 'settings; script "[wait time=1]"; ln -s root.pfs root.pfs' 0 "" "$pack $nowhere"
row pack_unreadable 'settings; script "[wait time=1]"; : >root.pfs; chmod 000 root.pfs; chmod 777 .' 0 \
  "" "$pack を開けません (読み取る権限がありません)" "${as_player[@]}"
row pack_device_link 'settings; script "[wait time=1]"; ln -s /dev/zero root.pfs' 0 "" "$pack $pipe"
row pack_socket 'settings; script "[wait time=1]"; python3 -c "import socket; socket.socket(socket.AF_UNIX).bind(\"root.pfs\")"' 0 \
  "" "$pack $pipe"

finish "no file that is no regular file was waited on, at either level"
