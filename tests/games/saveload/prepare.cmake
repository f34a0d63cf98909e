# The pictures: a plain background, the four-quadrant picture with its alpha and the odd-sized
# photograph; the sounds: a two-second music loop and a one-second tone for the effect.
if(NOT TESTDATA)
  message(FATAL_ERROR "the saveload game needs -DTESTDATA")
endif()
game_tool(fill bg.png 320 240 304060)
file(COPY_FILE "${TESTDATA}/images/png_rgba8.png" "${GAME_DIR}/quad.png")
file(COPY_FILE "${TESTDATA}/images/jpeg_odd_70x46.jpg" "${GAME_DIR}/rose.jpg")
file(COPY_FILE "${TESTDATA}/sounds/bgm_b.ogg" "${GAME_DIR}/bgm.ogg")
file(COPY_FILE "${TESTDATA}/sounds/wav_s16_mono_22050.wav" "${GAME_DIR}/rain.wav")
