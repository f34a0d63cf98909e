# The guide's game (docs/first-game.md shows these files, and lint.first_game_guide keeps the
# two the same). Its pictures and sounds are stand-ins: a dusk-coloured background, a plain
# figure for the girl, and music and a chime from the test data.
game_tool(fill bg.png 640 480 C06040)
game_tool(fill girl.png 200 260 F0E0D0)
file(COPY_FILE "${TESTDATA}/sounds/bgm_b.ogg" "${GAME_DIR}/music.ogg")
file(COPY_FILE "${TESTDATA}/sounds/wav_s16_mono_22050.wav" "${GAME_DIR}/chime.wav")
# The guide's pages as the reader sees them, where keys.txt's clicks fall. The first picture is
# taken while the first line is being typed, the others once a page's text is complete.
guide_pictures([=[{[130] = "typing", [310] = "page1", [430] = "choice", [550] = "hill", [610] = "again",
         [770] = "loaded", [1010] = "end"}]=] "")
