# A library under the E-mote runtime's name that exports no entry point: the native-call tests'
# library (tests/platform/native/EchoWithDelete.cpp).
if(NOT NATIVE_WITH_DELETE)
  message(FATAL_ERROR "the emoterefused_entry game needs -DNATIVE_WITH_DELETE")
endif()
file(COPY_FILE "${NATIVE_WITH_DELETE}" "${GAME_DIR}/emotedriver.so")
