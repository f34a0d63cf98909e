# The music, the sound effect and the voice come from the test data (tests/data): a two-second
# loop, a one-second tone and half a second of it.
if(NOT TESTDATA)
  message(FATAL_ERROR "the sounds game needs -DTESTDATA")
endif()
file(COPY_FILE "${TESTDATA}/sounds/bgm_b.ogg" "${GAME_DIR}/bgm.ogg")
file(COPY_FILE "${TESTDATA}/sounds/wav_s16_mono_22050.wav" "${GAME_DIR}/se.wav")
file(COPY_FILE "${TESTDATA}/sounds/wav_list_info.wav" "${GAME_DIR}/voice.wav")
