#!/usr/bin/env bash
# Games with a file just larger than the engine reads, at debug levels 1 and 2: the boot script, a
# script that a jump leads to, tag.ini, a Lua file that a script includes, a file that Lua reads
# with engine:file() and a shader of lyshader, each a sparse file one byte over the 64 MiB that a
# file read whole may hold; and a movie in a layer whose headers begin just past the 16 MiB that the
# search for them reads. Each is refused from its size (the movie after that bounded search) and the
# game goes on: a boot script that is refused ends start-up with the box of a boot script that does
# not load, anything else is passed over as a file that does not load and the game plays on to its
# end. The output names the file: at level 1 the line the engine has for a file that does not load,
# at level 2 the line that says why. A game that meets such a file and gets a SIGTERM right after
# still ends with its save at exit. A system.ini as large, played once, ends start-up with its box.
# Every run is bounded by a few seconds, far beyond what a start takes, and far below what reading
# gigabytes would.
# Usage: LargeGameFiles.sh ORVANTE WORK_FOLDER CLIP_OGV
set -euo pipefail
orvante=$1 work=$2 clip=$3
. "$(dirname "$0")/game-rows.sh"
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd -P)
cd "$work"

# The bounds that docs/games.md gives.
text_bound=$((64 << 20))
search_bound=$((16 << 20))
# Each run ends within this many seconds.
bound=10


# A case's main.iet says "ready", runs the case's tag, says "the end" and, in a run that gets a
# SIGTERM, waits.
script() {
  printf '[debugprint data=ready]\n%s\n[debugprint data="the end"]\n%s' "$1" "$wait" >main.iet
}
over() { truncate -s $((text_bound + 1)) "$1"; }
lua_file='[lua]
function go(e) e:file("table.bin") end
[/lua]
[calllua function=go]'
too_large="は大きすぎます (67,108,865 バイト。上限は 64 MiB)"

# play DIR: plays the game in DIR within the bound; its status in `got`, its output in DIR.out.
# With TERM set, the game gets a SIGTERM once it has said "ready".
play() {
  local dir=$1 pid
  got=0
  timeout -k 5 "$bound" "$orvante" -gamedir "$dir" >"$dir.out" 2>&1 </dev/null &
  pid=$!
  if [[ -n ${TERM_AFTER_READY:-} ]]; then
    for _ in $(seq $((bound * 20))); do
      grep -q ': ready$' "$dir.out" && break
      sleep 0.05
    done
    kill -TERM "$pid" 2>/dev/null || true
  fi
  wait "$pid" || got=$?
}

# row NAME SETUP STATUS TEXT DETAIL: play_levels (game-rows.sh); a game that starts is played once
# more at level 2, waiting at its end, and gets a SIGTERM right after it said "ready": it ends with
# status 0 and writes its save at exit.
row() {
  local name=$1 setup=$2 status=$3 dir out level wait=''
  play_levels "$@"
  [[ $status == 0 ]] || return 0
  dir="$work/$name-term" level=2 wait='[wait time=100000]'
  mkdir "$dir"
  (cd "$dir" && eval "$setup")
  TERM_AFTER_READY=1 play "$dir"
  out=$(cat "$dir.out")
  if [[ $got != 0 ]]; then
    fail "$name with a SIGTERM: the program ended with $got, not 0: $out"
  elif [[ ! -f $dir/saveg.dat || ! -f $dir/system.dat ]]; then
    fail "$name with a SIGTERM: no save at exit: $out"
  fi
}

row boot 'settings; over main.iet' 1 \
  "起動エラー: 起動スクリプトの読み込みに失敗しました。" "スクリプトファイル @DIR@/main.iet $too_large"
row jump 'settings; script "[jump file=chapter.iet]"; over chapter.iet' 0 \
  '[jump file="chapter.iet"] 指定された場所は見つかりません。' "スクリプトファイル @DIR@/chapter.iet $too_large"
# A line tag without tag.ini is ignored with a warning that the file was not found.
row tag_ini 'settings; script "say hello, world"; over tag.ini' 0 \
  "タグ設定ファイルが見つからないため、無視されます。" "行タグ定義ファイル @DIR@/tag.ini $too_large"
row lua_include 'settings; script "$lua_include"; over lib.lua' 0 \
  "Lua: includeで対象のファイルが見つかりません" "スクリプトファイル @DIR@/lib.lua $too_large"
row lua_file 'settings; script "$lua_file"; over table.bin' 0 \
  "Lua: 指定されたファイルが見つかりません" "データファイル @DIR@/table.bin $too_large"
# On the software renderer, which compiles nothing, the file is still read.
row lyshader 'settings; script "[lyshader id=sepia file=sepia.frag]"; over sepia.frag' 0 \
  '[lyshader file="sepia.frag" id="sepia"] 指定されたファイルが見つかりません。' \
  "シェーダーファイル @DIR@/sepia.frag $too_large"
# Zeros up to the bound, then a whole movie: its first page lies just past what is searched. The
# first bytes show no format.
row movie 'settings; script "[video id=v file=movie.ogv]"; truncate -s $search_bound movie.ogv; cat "$clip" >>movie.ogv' 0 \
  '[video file="movie.ogv" id="v"] 指定されたファイルは非対応形式です。' \
  "動画ファイル @DIR@/movie.ogv は対応していない形式です (形式を判別できません)"

# system.ini itself: the game's settings, its debug level among them, are unknown, so it is played
# once. Start-up ends with the box (on standard error here) that names the file, what mends it and
# where it is, as for a system.ini that opens as no regular file, rather than starting the boot
# script with the default charset and screen.
dir="$work/system_ini" wait=''
mkdir "$dir"
(cd "$dir" && script "" && over system.ini)
play "$dir"
out=$(cat "$dir.out")
want="起動エラー: system.ini $too_large。
ゲームをもう一度ダウンロードするか、コピーし直してください。

設定ファイルパス: $dir/system.ini"
if [[ $got != 1 ]]; then
  fail "system_ini: the program ended with $got, not 1: $out"
elif [[ $out != *"$want"* ]]; then
  fail "system_ini: the output lacks '$want'; it holds: $out"
fi

finish "every file too large was refused at once and named, at either level, and a SIGTERM kept the save"
