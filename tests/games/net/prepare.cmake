# The game talks to a web server of its own on loopback, which runs the program.
if(NOT NETPEER)
  message(FATAL_ERROR "the net game needs -DNETPEER")
endif()
set(GAME_WRAPPER "${NETPEER}" "${GAME_DIR}")
