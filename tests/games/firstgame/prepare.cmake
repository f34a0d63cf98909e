# The guide's game (docs/first-game.md shows these files, and lint.first_game_guide keeps the
# two the same). Its pictures and sounds are stand-ins: a dusk-coloured background, a plain
# figure for the girl, and music and a chime from the test data. The run traces every tag
# (debug level 3), so that the path the recorded clicks take shows in the output.
game_tool(fill bg.png 640 480 C06040)
game_tool(fill girl.png 200 260 F0E0D0)
file(COPY_FILE "${TESTDATA}/sounds/bgm_b.ogg" "${GAME_DIR}/music.ogg")
file(COPY_FILE "${TESTDATA}/sounds/wav_s16_mono_22050.wav" "${GAME_DIR}/chime.wav")
# The guide's pages as the reader sees them, on pictures (golden/): the copy boots a script of
# its own, which has Lua take a screenshot at frames of the test clock, where keys.txt's clicks
# fall, and then runs the guide's main.iet as it is. The first picture is taken while the first
# line is being typed, the others once a page's text is complete.
file(WRITE "${GAME_DIR}/pictures.iet" [=[
[lua]
shots = {[130] = "typing", [310] = "page1", [430] = "choice", [550] = "hill", [610] = "again",
         [770] = "loaded", [1010] = "end"}
frame = 0
function shoot(engine)
  frame = frame + 1
  if shots[frame] then
    engine:tag{"takess"}
    engine:tag{"savess", file = shots[frame]}
  end
end
function watch(engine)
  engine:setEventHandler{onEnterFrame = "shoot"}
end
[/lua]
[calllua function=watch]
[jump file=main.iet]
]=])
file(READ "${GAME_DIR}/system.ini" ini)
string(REPLACE "DEBUG_LEVEL=1" "DEBUG_LEVEL=3" ini "${ini}")
string(REPLACE "BOOT=main.iet" "BOOT=pictures.iet" ini "${ini}")
file(WRITE "${GAME_DIR}/system.ini" "${ini}")
