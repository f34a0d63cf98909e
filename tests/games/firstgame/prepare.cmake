# The guide's game (docs/first-game.md shows these files, and lint.first_game_guide keeps the
# two the same). Its pictures and sounds are stand-ins: a dusk-coloured background, a plain
# figure for the girl, and music and a chime from the test data. The run traces every tag
# (debug level 3), so that the path the recorded clicks take shows in the output.
game_tool(fill bg.png 640 480 C06040)
game_tool(fill girl.png 200 260 F0E0D0)
file(COPY_FILE "${TESTDATA}/sounds/bgm_b.ogg" "${GAME_DIR}/music.ogg")
file(COPY_FILE "${TESTDATA}/sounds/wav_s16_mono_22050.wav" "${GAME_DIR}/chime.wav")
file(READ "${GAME_DIR}/system.ini" ini)
string(REPLACE "DEBUG_LEVEL=1" "DEBUG_LEVEL=3" ini "${ini}")
file(WRITE "${GAME_DIR}/system.ini" "${ini}")
