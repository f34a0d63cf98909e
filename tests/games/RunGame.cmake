# Runs the program on a copy of a game folder (so nothing the game writes lands in the source
# tree) and checks that it ends by itself with status 0 and printed the expected line.
# -DORVANTE=program -DGAME=game folder -DWORK=scratch folder -DEXPECT=a whole output line
cmake_minimum_required(VERSION 3.20)
foreach(name ORVANTE GAME WORK EXPECT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "RunGame.cmake: ${name} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
get_filename_component(stem "${GAME}" NAME)
file(COPY "${GAME}" DESTINATION "${WORK}")

execute_process(COMMAND "${ORVANTE}" -gamedir "${WORK}/${stem}"
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 50)
message("standard output:\n${out}standard error:\n${err}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "the program ended with '${status}', not 0")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
# A whole line: the text with a line break on each side (lists would split inside "[...]").
string(FIND "\n${out}\n" "\n${EXPECT}\n" found)
if(found EQUAL -1)
  message(FATAL_ERROR "no output line reads '${EXPECT}'")
endif()
