# Runs the program on a copy of a game folder (so nothing the game writes lands in the source
# tree) and checks what it printed.
#   -DORVANTE=program -DGAME=game folder -DWORK=scratch folder
#   -DGAMETOOL=orvante_gametool (for prepare.cmake)  -DSCRIPTED=orvante_scripted (for keys.txt)
# The game folder holds:
#   expect.txt    output lines that must appear in this order, each as a whole line (other
#                 lines may come between them; empty lines of the file are skipped);
#   reject.txt    optional: texts that must appear nowhere in the output, one a line;
#   prepare.cmake optional: included in the copy before the game runs, to make the game's
#                 binary files; it may call game_tool(ARGS...) (the tool runs in the copy) and
#                 set GAME_ENVIRONMENT to NAME=VALUE items for the program's environment;
#   keys.txt      optional: key presses for orvante_scripted, which then runs the game on the
#                 test clock: one frame per frame of the main loop, whatever the wall clock
#                 does. Each line is "<frame> <virtual-key code> <frames held>", frame 1 the
#                 first frame; "#" starts a comment line.
# The program must end by itself with status 0.
cmake_minimum_required(VERSION 3.20)
foreach(name ORVANTE GAME WORK)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "RunGame.cmake: ${name} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
get_filename_component(stem "${GAME}" NAME)
file(COPY "${GAME}" DESTINATION "${WORK}")
set(GAME_DIR "${WORK}/${stem}")
if(NOT EXISTS "${GAME_DIR}/expect.txt")
  message(FATAL_ERROR "${GAME} has no expect.txt")
endif()

function(game_tool)
  if(NOT GAMETOOL)
    message(FATAL_ERROR "prepare.cmake needs -DGAMETOOL")
  endif()
  execute_process(COMMAND "${GAMETOOL}" ${ARGN} WORKING_DIRECTORY "${GAME_DIR}"
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "orvante_gametool ${ARGN} ended with '${status}':\n${err}")
  endif()
endfunction()

set(GAME_ENVIRONMENT "")
if(EXISTS "${GAME_DIR}/prepare.cmake")
  include("${GAME_DIR}/prepare.cmake")
endif()

set(command "${ORVANTE}")
if(EXISTS "${GAME_DIR}/keys.txt")
  if(NOT SCRIPTED)
    message(FATAL_ERROR "keys.txt needs -DSCRIPTED")
  endif()
  set(command "${SCRIPTED}" "${GAME_DIR}/keys.txt")
endif()
if(GAME_ENVIRONMENT)
  set(command "${CMAKE_COMMAND}" -E env ${GAME_ENVIRONMENT} ${command})
endif()
execute_process(COMMAND ${command} -gamedir "${GAME_DIR}"
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 50)
message("standard output:\n${out}standard error:\n${err}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "the program ended with '${status}', not 0")
endif()

# Lines are cut by hand: CMake lists would split at ";" and stumble over "[" in the output.
# Every line of the output, and of the files, is framed by line feeds on both sides.
string(REPLACE "\r\n" "\n" out "${out}")
set(out "\n${out}\n")

# Sets `line` to the first line of the variable named `text` and removes it from there.
macro(take_line text)
  string(FIND "${${text}}" "\n" newline)
  if(newline EQUAL -1)
    set(line "${${text}}")
    set(${text} "")
  else()
    string(SUBSTRING "${${text}}" 0 ${newline} line)
    math(EXPR newline "${newline} + 1")
    string(SUBSTRING "${${text}}" ${newline} -1 ${text})
  endif()
  string(REGEX REPLACE "\r$" "" line "${line}")
endmacro()

file(READ "${GAME_DIR}/expect.txt" expected)
set(rest "${out}")
set(previous "(the start)")
while(NOT expected STREQUAL "")
  take_line(expected)
  if(line STREQUAL "")
    continue()
  endif()
  string(FIND "${rest}" "\n${line}\n" at)
  if(at EQUAL -1)
    string(FIND "${out}" "\n${line}\n" anywhere)
    if(anywhere EQUAL -1)
      message(FATAL_ERROR "no output line reads '${line}'")
    endif()
    message(FATAL_ERROR "the output line '${line}' does not come after '${previous}'")
  endif()
  # Keep the line feed that ends the matched line: it starts the next one.
  string(LENGTH "\n${line}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  set(previous "${line}")
endwhile()

if(EXISTS "${GAME_DIR}/reject.txt")
  file(READ "${GAME_DIR}/reject.txt" rejected)
  while(NOT rejected STREQUAL "")
    take_line(rejected)
    if(line STREQUAL "")
      continue()
    endif()
    string(FIND "${out}" "${line}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the output holds the rejected text '${line}'")
    endif()
  endwhile()
endif()
