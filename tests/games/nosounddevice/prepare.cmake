# A machine without a sound device, made on any machine: ALSA without its configuration knows
# no device. The music is a two-second loop, the effect a one-second tone (tests/data).
if(NOT TESTDATA)
  message(FATAL_ERROR "the nosounddevice game needs -DTESTDATA")
endif()
file(COPY_FILE "${TESTDATA}/sounds/bgm_b.ogg" "${GAME_DIR}/bgm.ogg")
file(COPY_FILE "${TESTDATA}/sounds/wav_s16_mono_22050.wav" "${GAME_DIR}/se.wav")
set(GAME_ENVIRONMENT SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=/dev/null)
