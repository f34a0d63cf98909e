# Runs the program once and checks its exit status and what it wrote, for what a player meets
# before any game runs: the usage, start-up errors, warnings about the settings file.
#   -DORVANTE=program  -DWORK=scratch folder (emptied first)  -DSTATUS=expected exit status
#   -DGAME=game folder: optional; copied to WORK/game, so nothing lands in the source tree
#   -DARGS=the program's arguments
#   -DSTDOUT=texts that must appear in standard output
#   -DSTDERR=texts that must appear in standard error
#   -DENV=NAME=VALUE items for the program's environment
# Lists are separated by "|". In ARGS, STDOUT and STDERR, "@WORK@" stands for the scratch folder
# and "@GAME@" for the copied game folder.
cmake_minimum_required(VERSION 3.20)
foreach(name ORVANTE WORK STATUS)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "RunProgram.cmake: ${name} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(game_dir "${WORK}/game")
if(GAME)
  file(COPY "${GAME}/" DESTINATION "${game_dir}")
endif()

# The "|"-separated list in the variable `name` as a CMake list, with the folders filled in.
macro(expand name)
  string(REPLACE "@WORK@" "${WORK}" ${name} "${${name}}")
  string(REPLACE "@GAME@" "${game_dir}" ${name} "${${name}}")
  string(REPLACE "|" ";" ${name} "${${name}}")
endmacro()
expand(ARGS)
expand(STDOUT)
expand(STDERR)
string(REPLACE "|" ";" ENV "${ENV}")

set(command "${ORVANTE}" ${ARGS})
if(ENV)
  set(command "${CMAKE_COMMAND}" -E env ${ENV} ${command})
endif()
execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 50)
message("standard output:\n${out}standard error:\n${err}")
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "the program ended with '${status}', not ${STATUS}")
endif()

foreach(text IN LISTS STDOUT)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "standard output lacks '${text}'")
  endif()
endforeach()
foreach(text IN LISTS STDERR)
  string(FIND "${err}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "standard error lacks '${text}'")
  endif()
endforeach()
