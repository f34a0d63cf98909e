#!/usr/bin/env bash
# The start-up error box, or the save-error box, on X servers with and without Japanese fonts.
# SDL's X11 box draws with the server's core fonts in the environment's locale: where the server
# has no JIS X 0208 font, or the locale is not UTF-8, it cannot draw the engine's Japanese, and
# the box shows the error in English (caption "Orvante: start-up error", "Orvante: save error");
# with such a font and a UTF-8 locale it shows the Japanese (caption 起動エラー, セーブエラー).
# Standard error (the start-up error) or the log (the save that failed) has the Japanese in every
# case. SDL's box does not wrap its lines: in either language it must fit a screen 1280 pixels
# wide, also where a save's name of 304 bytes, or a game folder's path of some 200, is in it.
# The servers' fonts are made here, every glyph a block as wide as a common font's at the box's
# size: a Latin-1 font (8 pixels), which every X server has in some form, and a JIS X 0208 one
# (16 pixels).
# Usage: MessageBoxFonts.sh ORVANTE WORK_FOLDER [save]   (runs xvfb-run itself, once per case;
#                                                         "save": the save-error box)
#        MessageBoxFonts.sh --box ORVANTE WORK_FOLDER GAME (inside xvfb-run: prints the box's
#                                                          caption and its width)
set -euo pipefail

if [[ $1 == --box ]]; then
  orvante=$2 work=$3 game=$4
  setsid "$orvante" -gamedir "$work/$game" >"$work/out.txt" 2>&1 &
  pid=$!
  trap 'kill -- -$pid 2>/dev/null || true' EXIT
  for _ in $(seq 400); do
    # Every window's name (xdotool's search by name misses the box's).
    for window in $(xdotool search '' 2>/dev/null || true); do
      name=$(xdotool getwindowname "$window" 2>/dev/null || true)
      if [[ $name == 起動エラー || $name == "Orvante: start-up error" || $name == セーブエラー ||
        $name == "Orvante: save error" ]]; then
        eval "$(xdotool getwindowgeometry --shell "$window")"
        printf '%s\n%s\n%s\n' "$name" "$WIDTH" "$DISPLAY"
        exit 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || { printf 'no box; the program printed: %s\n\n%s\n' "$(cat "$work/out.txt")" "$DISPLAY"; exit 0; }
    sleep 0.05
  done
  printf 'no box after 20 s\n\n%s\n' "$DISPLAY"
  exit 0
fi

orvante=$1 work=$2 box=${3:-startup}
# A folder without a game, deep enough that its path is wider than the screen in every line
# that names it, unless the box breaks it.
no_game=no-game$(printf '/a-rather-long-folder%.0s' {1..8})
rm -rf "$work" && mkdir -p "$work/latin" "$work/japanese" "$work/$no_game" "$work/long-save"
# A game whose first save has a name of 304 bytes, more than a file system takes: the box names
# it, and the name is wider than the screen unless the box breaks it.
long=$(printf 'セ%.0s' {1..100}).dat
printf '[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n' >"$work/long-save/system.ini"
printf '[save file=%s]\n[wait time=100000]\n' "$long" >"$work/long-save/main.iet"

# font FOLDER REGISTRY WIDTH CODE...: a font 16 pixels high, of the size SDL's box asks for
# (12 points), with a block WIDTH (8 or 16) pixels wide for each CODE (a JIS X 0208 code is
# row * 256 + cell).
font() {
  local folder=$1 registry=$2 width=$3
  shift 3
  local name="-orvante-test-medium-r-normal--16-120-100-100-c-$((width * 10))-$registry"
  local block glyph code
  block=$([[ $width == 8 ]] && echo FF || echo FFFF)
  glyph="SWIDTH 1000 0"$'\n'"DWIDTH $width 0"$'\n'"BBX $width 16 0 -2"$'\n'"BITMAP"
  for _ in {1..16}; do glyph+=$'\n'$block; done
  {
    echo "STARTFONT 2.1"
    echo "FONT $name"
    echo "SIZE 12 100 100"
    echo "FONTBOUNDINGBOX $width 16 0 -2"
    echo "STARTPROPERTIES 2"
    echo "FONT_ASCENT 14"
    echo "FONT_DESCENT 2"
    echo "ENDPROPERTIES"
    echo "CHARS $#"
    for code; do
      printf 'STARTCHAR c%d\nENCODING %d\n%s\nENDCHAR\n' "$code" "$code" "$glyph"
    done
    echo "ENDFONT"
  } >"$folder/font.bdf"
  printf '1\nfont.bdf %s\n' "$name" >"$folder/fonts.dir"
}
font "$work/latin" iso8859-1 8 $(seq 32 126)
# Every row and cell of JIS X 0208, so that the Japanese box is as wide as it would be.
font "$work/japanese" jisx0208.1983-0 16 $(for row in $(seq 33 126); do seq $((row * 256 + 33)) $((row * 256 + 126)); done)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# case WHAT FONT_FOLDERS LANG CAPTION: the box on a server with those fonts, in that locale.
# xvfb-run stops its server without waiting for it, and picks the next one's display by the
# lock files alone: each case waits until its server is gone, so that no two overlap.
# A game that could not reach the server just started for it at all (SDL: "x11 not available";
# seen once in some dozens of cases on a loaded machine, while the test's own X clients poll the
# new server for the box) says so and shows the window's start-up error instead: that case is
# run again on a new server, up to three times, and said.
case_() {
  local what=$1 fonts=$2 lang=$3 caption=$4 shown width display game=$no_game attempt
  [[ $box == save ]] && game=long-save
  for attempt in 1 2 3; do
    shown=$(env -u LC_ALL -u LC_CTYPE LANG="$lang" \
      xvfb-run -a -e "$work/xvfb.txt" -s "-screen 0 1920x480x24 -fp built-ins,$fonts" bash "$0" --box "$orvante" "$work" "$game")
    width=$(sed -n 2p <<<"$shown")
    display=$(sed -n 3p <<<"$shown")
    shown=$(sed -n 1p <<<"$shown")
    for _ in $(seq 300); do
      pgrep -f "^Xvfb $display " >/dev/null || break
      sleep 0.1
    done
    grep -qF 'x11 not available' "$work/out.txt" || break
    echo "$what, LANG=$lang: the game could not reach the X server on $display (attempt $attempt): $(cat "$work/out.txt")"
  done
  [[ $shown == "$caption" ]] || fail "$what, LANG=$lang: the box is '$shown', not '$caption' (the program printed: $(cat "$work/out.txt"); the X server on $display said: $(cat "$work/xvfb.txt"))"
  ((width <= 1280)) || fail "$what, LANG=$lang: the box is $width pixels wide, more than 1280"
  local japanese="orvante: 起動エラー: このフォルダにゲームが見つかりません:"
  [[ $box == save ]] && japanese="セーブファイル $long を書き込めません（名前がファイルシステムの扱える長さを超えています）"
  grep -qF "$japanese" "$work/out.txt" ||
    fail "the program's output lacks the Japanese message: $(cat "$work/out.txt") (the X server on $display said: $(cat "$work/xvfb.txt"))"
  echo "$what, LANG=$lang: $caption, $width pixels wide"
}
if [[ $box == save ]]; then
  case_ "Latin fonts only" "$work/latin" C.UTF-8 "Orvante: save error"
  case_ "a Japanese font" "$work/latin,$work/japanese" C.UTF-8 "セーブエラー"
else
  case_ "Latin fonts only" "$work/latin" C.UTF-8 "Orvante: start-up error"
  case_ "a Japanese font" "$work/latin,$work/japanese" C.UTF-8 "起動エラー"
  case_ "a Japanese font" "$work/latin,$work/japanese" C "Orvante: start-up error"
fi
