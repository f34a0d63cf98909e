#!/usr/bin/env bash
# Makes the demo's sounds from nothing but free Debian tools, so no recording is committed that
# cannot be made again:
#   demo/bgm.ogg     the music under the story: a slow evening pad (four chords, four seconds
#                    each) with a sparse plucked melody, made to loop (sox, oggenc)
#   demo/choice.ogg  the chime when the reader picks a way (sox, oggenc)
#   demo/father.ogg  the father's line, spoken by espeak-ng's Japanese voice (espeak-ng, sox,
#                    oggenc)
# Needs: apt-get install sox vorbis-tools espeak-ng. The build never runs this; the files it
# made are committed. sox runs without dither (-D) and oggenc with fixed stream numbers, so the
# same tools make the same files.
set -euo pipefail
demo=$(cd "$(dirname "$0")/../demo" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100

# One chord: soft sine and triangle tones, swelling in and out over its four seconds.
chord() {
  local out=$1
  shift
  local tones=()
  for note in "$@"; do
    tones+=(sine "$note")
  done
  sox -D -n -r "$rate" -c 2 -b 16 "$work/$out" synth 4 "${tones[@]}" \
    tremolo 0.25 30 fade q 1.2 4 1.2 gain -n -18
}
chord c1.wav C3 G3 E4 B4
chord c2.wav A2 E3 C4 G4
chord c3.wav F2 C3 A3 E4
chord c4.wav G2 D3 B3 E4
sox -D "$work/c1.wav" "$work/c2.wav" "$work/c3.wav" "$work/c4.wav" "$work/pad.wav"

# The melody: a plucked note every second or two, quiet, over the pad.
melody=(E5 0 G5 1.5 D5 4 C5 6 A4 8.5 C5 10 E5 12.5 D5 14)
parts=()
for ((i = 0; i < ${#melody[@]}; i += 2)); do
  note=${melody[i]} at=${melody[i + 1]}
  # Every note is laid into sixteen seconds of its own, so the mix has the pad's length.
  tail=$(awk -v at="$at" 'BEGIN { print 16 - at - 1.4 }')
  sox -D -n -r "$rate" -c 2 -b 16 "$work/n$i.wav" synth 1.4 pluck "$note" fade q 0 1.4 1.2 gain -n -20 \
    pad "$at" "$tail"
  parts+=("$work/n$i.wav")
done
sox -D -m "${parts[@]}" -b 16 "$work/melody.wav"
sox -D -m "$work/pad.wav" "$work/melody.wav" -b 16 "$work/mix.wav" reverb 40 50 80 trim 0 16 gain -n -6
oggenc -Q -q 1 -s 2001 -t "夕暮れの丘" -o "$demo/bgm.ogg" "$work/mix.wav"

# The chime: two bell-like tones a fifth apart, fading out.
sox -D -n -r "$rate" -c 2 -b 16 "$work/chime.wav" synth 0.9 sine E6 sine B6 fade q 0.005 0.9 0.85 \
  reverb 30 gain -n -8
oggenc -Q -q 2 -s 2002 -o "$demo/choice.ogg" "$work/chime.wav"

# The father's line, slow and low, as a voice of the story.
espeak-ng -v ja -s 120 -p 30 -w "$work/father-raw.wav" "ここが、いちばん、そらに、ちかい"
sox -D "$work/father-raw.wav" -r 22050 -b 16 "$work/father.wav" gain -n -3
oggenc -Q -q 2 -s 2003 -o "$demo/father.ogg" "$work/father.wav"

ls -l "$demo"/bgm.ogg "$demo"/choice.ogg "$demo"/father.ogg
