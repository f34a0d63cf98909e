# An E-mote runtime library built for another interface version (the tests' fake, built so:
# tests/platform/native/EmoteDriver.cpp), under the name the engine looks for.
if(NOT EMOTE_DRIVER_OTHER)
  message(FATAL_ERROR "the emoterefused_version game needs -DEMOTE_DRIVER_OTHER")
endif()
file(COPY_FILE "${EMOTE_DRIVER_OTHER}" "${GAME_DIR}/emotedriver.so")
