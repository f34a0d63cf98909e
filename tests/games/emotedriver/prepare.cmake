# The game's E-mote runtime library: the tests' fake (tests/platform/native/EmoteDriver.cpp),
# under the name the engine looks for.
if(NOT EMOTE_DRIVER)
  message(FATAL_ERROR "the emotedriver game needs -DEMOTE_DRIVER")
endif()
file(COPY_FILE "${EMOTE_DRIVER}" "${GAME_DIR}/emotedriver.so")
