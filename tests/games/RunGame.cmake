# Runs the program on a copy of a game folder (so nothing the game writes lands in the source
# tree) and checks what it printed.
#   -DORVANTE=program -DGAME=game folder -DWORK=scratch folder
#   -DGAMETOOL=orvante_gametool, -DPACKTOOL=orvante-pack (for prepare.cmake)
#   -DSCRIPTED=orvante_scripted (for keys.txt)
#   -DRUN_TIMEOUT=seconds the game may take before it counts as hung (50 when not given); it
#   stays below the test's own timeout, so that what a hung game printed is shown
# The game folder holds:
#   expect.txt    output lines that must appear in this order, each as a whole line (other
#                 lines may come between them; empty lines of the file are skipped); a game
#                 needs this file, output.txt or both;
#   reject.txt    optional: texts that must appear nowhere in the output, one a line;
#   output.txt    optional: the whole output, line for line, as the acceptance of a log at the
#                 game's debug level compares it (a GPU run, whose level is raised, takes its
#                 lines as expect.txt does);
#   prepare.cmake optional: included in the copy before the game runs, to make the game's
#                 binary files or copy them from the test data in tests/data (${TESTDATA}, when the
#                 run gives -DTESTDATA); it may call game_tool(ARGS...) and pack_tool(ARGS...) (the
#                 tools run in the copy) and
#                 set GAME_ENVIRONMENT to NAME=VALUE items for the program's environment, and
#                 GAME_WRAPPER to a command that runs the program (its arguments follow), such
#                 as "${NETPEER}" "${GAME_DIR}": the web server of the network game;
#   keys.txt      optional: recorded input for orvante_scripted, which then runs the game on
#                 the test clock: one frame per frame of the main loop, whatever the wall clock
#                 does. Frame 1 is the first frame; "#" starts a comment line; the lines are
#                   <frame> <virtual-key code> <frames held>     (mouse buttons: 1, 2, 4)
#                   <frame> move <x> <y>                         (the cursor, window pixels)
#                   <frame> button <code> <x> <y> <frames held>  (a mouse button held at x, y)
#                   <frame> drag <x1> <y1> <x2> <y2> <frames>    (the left button, x1 y1 to x2 y2)
#                   <frame> wheel <notches>                      (the mouse wheel as the window
#                                                                 system reports it: 1 wheel up,
#                                                                 -1 wheel down; from frame 2)
#                   <frame> text <text>                          (the input method commits
#                                                                 the text; from frame 2)
#                   <frame> compose <caret> [<text>]             (its composition; from frame 2)
#                   <frame> tap <code>                           (the key or button goes down and
#                                                                 up in SDL's event queue before
#                                                                 the frame reads the input)
#                 (tests/games/ScriptedInput.cpp says more);
#   golden/       optional: the pictures the game must save (the game then runs on the test
#                 clock with orvante_scripted, with no input when it has no keys.txt). Every PNG that the game writes
#                 into its folder (its save folder unless system.ini names another; "savess"
#                 writes there) must have a golden PNG of the same path below golden/, and
#                 every golden PNG must have been written. They must have the same size, and
#                 every channel (red, green, blue, alpha) of every pixel must be within 2 of
#                 the golden, which allows for the renderers' rounding. A missing golden
#                 picture fails the test with the command that makes the produced one golden,
#                 to be run once the picture has been checked by eye.
#   golden-gpu/   optional: the golden pictures of a run on the GPU renderer (-DRENDERER=gpu),
#                 for a game whose pictures show what only that renderer draws (negative,
#                 grayscale, colour multiplier). Without it a GPU run is checked against
#                 golden/, within 4: blends and resampling round differently in floating point.
# The program must end by itself with status 0. A run with -DRENDERER=gpu must also have drawn
# on the GPU renderer: the engine falls back to software by itself when OpenGL cannot start,
# and most pictures would not tell, so the renderer line of its start-up log must say OpenGL.
# The engine writes that line from debug level 2 on: a GPU run raises the DEBUG_LEVEL of the
# copy's system.ini to 2 (a game whose system.ini lies in a pack does so in its prepare.cmake,
# when RENDERER is "gpu"), and the lines that level adds may come between the expected ones.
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
if(NOT EXISTS "${GAME_DIR}/expect.txt" AND NOT EXISTS "${GAME_DIR}/output.txt")
  message(FATAL_ERROR "${GAME} has neither expect.txt nor output.txt")
endif()

# Runs a program of the build, given to this script as -D<option>, in the copy; its failure
# ends the test.
function(run_build_tool option name)
  if(NOT ${option})
    message(FATAL_ERROR "prepare.cmake needs -D${option}")
  endif()
  execute_process(COMMAND "${${option}}" ${ARGN} WORKING_DIRECTORY "${GAME_DIR}"
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${name} ${ARGN} ended with '${status}':\n${err}")
  endif()
endfunction()
function(game_tool)
  run_build_tool(GAMETOOL orvante_gametool ${ARGN})
endfunction()
function(pack_tool)
  run_build_tool(PACKTOOL orvante-pack ${ARGN})
endfunction()

# For a guide's game, whose files the guide shows as they are: the copy boots a script of its
# own, pictures.iet, which has Lua take a screenshot (golden/) at the frames of the test clock
# that SHOTS names (a Lua table, frame = picture name), run EACH_FRAME (Lua, with `frame` the
# frame's number) before it at every frame, and then runs the guide's main.iet; the run traces
# every tag (debug level 3), so that the path the recorded clicks take shows in the output.
function(guide_pictures shots each_frame)
  file(WRITE "${GAME_DIR}/pictures.iet"
       "[lua]\nshots = ${shots}\nframe = 0\nfunction shoot(engine)\n  frame = frame + 1\n${each_frame}"
       [=[  if shots[frame] then
    engine:tag{"takess"}
    engine:tag{"savess", file = shots[frame]}
  end
end
function watch(engine)
  engine:setEventHandler{onEnterFrame = "shoot"}
end
[/lua]
[calllua function=watch]
[jump file=main.iet]
]=])
  file(READ "${GAME_DIR}/system.ini" ini)
  string(REPLACE "DEBUG_LEVEL=1" "DEBUG_LEVEL=3" ini "${ini}")
  string(REPLACE "BOOT=main.iet" "BOOT=pictures.iet" ini "${ini}")
  file(WRITE "${GAME_DIR}/system.ini" "${ini}")
endfunction()

set(GAME_ENVIRONMENT "")
set(GAME_WRAPPER "")
if(EXISTS "${GAME_DIR}/prepare.cmake")
  include("${GAME_DIR}/prepare.cmake")
endif()

# A GPU run reads the renderer line, which debug level 2 writes.
if(RENDERER STREQUAL "gpu" AND EXISTS "${GAME_DIR}/system.ini")
  file(READ "${GAME_DIR}/system.ini" ini)
  string(REGEX REPLACE "DEBUG_LEVEL=[01]([\r\n]|$)" "DEBUG_LEVEL=2\\1" ini "${ini}")
  file(WRITE "${GAME_DIR}/system.ini" "${ini}")
endif()

# Where the golden pictures are, and how near the saved ones must come.
set(golden golden)
set(tolerance 2)
if(RENDERER STREQUAL "gpu")
  set(tolerance 4)
  if(IS_DIRECTORY "${GAME_DIR}/golden-gpu")
    set(golden golden-gpu)
  endif()
endif()

# The pictures in the copy before the run, so that those the game saves can be told apart.
file(GLOB_RECURSE pictures_before RELATIVE "${GAME_DIR}" "${GAME_DIR}/*.png")
foreach(picture ${pictures_before})
  file(SHA1 "${GAME_DIR}/${picture}" "before_${picture}")
endforeach()

# Recorded input, and pictures, which show the moment a tween or a wait has reached, need the
# test clock: a game with golden pictures runs on it with no input when it has no keys.txt.
set(command "${ORVANTE}")
set(input "")
if(EXISTS "${GAME_DIR}/keys.txt")
  set(input "${GAME_DIR}/keys.txt")
elseif(IS_DIRECTORY "${GAME_DIR}/golden")
  set(input "${WORK}/no-input.txt")
  file(WRITE "${input}" "")
endif()
if(input)
  if(NOT SCRIPTED)
    message(FATAL_ERROR "keys.txt and golden pictures need -DSCRIPTED")
  endif()
  set(command "${SCRIPTED}" "${input}")
endif()
if(GAME_ENVIRONMENT)
  set(command "${CMAKE_COMMAND}" -E env ${GAME_ENVIRONMENT} ${command})
endif()
if(GAME_WRAPPER)
  set(command ${GAME_WRAPPER} ${command})
endif()
# A GPU run forces OpenGL: on a machine without a GPU (Mesa's llvmpipe) the engine would
# otherwise choose the software renderer.
set(renderer_switch "")
if(RENDERER STREQUAL "gpu")
  set(renderer_switch -fgr)
endif()
if(NOT RUN_TIMEOUT)
  set(RUN_TIMEOUT 50)
endif()
execute_process(COMMAND ${command} -gamedir "${GAME_DIR}" ${renderer_switch}
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT ${RUN_TIMEOUT})
message("standard output:\n${out}standard error:\n${err}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "the program ended with '${status}', not 0")
endif()

# Lines are cut by hand: CMake lists would split at ";" and stumble over "[" in the output.
# Every line of the output, and of the files, is framed by line feeds on both sides.
string(REPLACE "\r\n" "\n" out "${out}")
set(out "\n${out}\n")
if(RENDERER STREQUAL "gpu")
  string(FIND "${out}" "\nレンダラー: OpenGL (" at)
  if(at EQUAL -1)
    string(REGEX MATCH "\nレンダラー: [^\n]*" said "${out}")
    if(said)
      string(STRIP "${said}" said)
    else()
      set(said "nothing about the renderer (are DEBUG_MODE=1 and DEBUG_LEVEL=2 in system.ini?)")
    endif()
    message(FATAL_ERROR "this run must draw on the GPU renderer, but the log says: ${said}")
  endif()
endif()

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

# Fails unless every non-empty line of `expected` is a whole line of the output, in this order
# (other lines may come between them).
function(expect_in_order expected)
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
endfunction()

if(EXISTS "${GAME_DIR}/expect.txt")
  file(READ "${GAME_DIR}/expect.txt" expected)
  expect_in_order("${expected}")
endif()

# The whole output, line for line. A GPU run raised the debug level, so there the lines are
# only expected in order.
if(EXISTS "${GAME_DIR}/output.txt")
  file(READ "${GAME_DIR}/output.txt" expected)
  string(REPLACE "\r\n" "\n" expected "${expected}")
  if(RENDERER STREQUAL "gpu")
    expect_in_order("${expected}")
  else()
    # `out` is framed by line feeds: without them, and without the line feeds that end the
    # file, both end alike.
    string(REGEX REPLACE "^\n(.*)\n$" "\\1" rest "${out}")
    string(REGEX REPLACE "\n+$" "" rest "${rest}")
    string(REGEX REPLACE "\n+$" "" expected "${expected}")
    set(number 0)
    while(NOT expected STREQUAL "" OR NOT rest STREQUAL "")
      math(EXPR number "${number} + 1")
      if(expected STREQUAL "")
        take_line(rest)
        message(FATAL_ERROR "output line ${number} reads '${line}', after the last line of output.txt")
      endif()
      take_line(expected)
      set(wanted "${line}")
      if(rest STREQUAL "")
        message(FATAL_ERROR "the output ends before line ${number}, '${wanted}'")
      endif()
      take_line(rest)
      if(NOT line STREQUAL wanted)
        message(FATAL_ERROR "output line ${number} reads '${line}', not '${wanted}'")
      endif()
    endwhile()
  endif()
endif()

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

# The pictures: each saved one against its golden one, every golden one saved.
set(saved "")
file(GLOB_RECURSE pictures_after RELATIVE "${GAME_DIR}" "${GAME_DIR}/*.png")
foreach(picture ${pictures_after})
  if(picture MATCHES "^golden(-gpu)?/")
    continue()
  endif()
  file(SHA1 "${GAME_DIR}/${picture}" hash)
  if(NOT DEFINED "before_${picture}" OR NOT hash STREQUAL "${before_${picture}}")
    list(APPEND saved "${picture}")
  endif()
endforeach()
# The copy's golden pictures: those of the source, and any that prepare.cmake made.
set(goldens "")
if(IS_DIRECTORY "${GAME_DIR}/${golden}")
  file(GLOB_RECURSE goldens RELATIVE "${GAME_DIR}/${golden}" "${GAME_DIR}/${golden}/*.png")
endif()
if((saved OR goldens) AND NOT GAMETOOL)
  message(FATAL_ERROR "comparing pictures needs -DGAMETOOL")
endif()
set(failures "")
foreach(picture ${saved})
  if(NOT EXISTS "${GAME_DIR}/${golden}/${picture}")
    get_filename_component(folder "${GAME}/${golden}/${picture}" DIRECTORY)
    string(APPEND failures "\n${picture}: the game saved this picture, but there is no ${golden}/${picture}. "
           "Look at ${GAME_DIR}/${picture}; once it shows what it should, make it the golden picture:\n"
           "  mkdir -p '${folder}' && cp '${GAME_DIR}/${picture}' '${GAME}/${golden}/${picture}'")
    continue()
  endif()
  execute_process(COMMAND "${GAMETOOL}" compare "${GAME_DIR}/${golden}/${picture}" "${GAME_DIR}/${picture}"
                          ${tolerance}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    string(STRIP "${err}" err)
    string(REGEX REPLACE "^orvante_gametool: " "" err "${err}")
    string(APPEND failures "\n${err}")
  endif()
endforeach()
foreach(picture ${goldens})
  if(NOT picture IN_LIST saved)
    string(APPEND failures "\n${golden}/${picture}: the game did not save ${picture}")
  endif()
endforeach()
if(failures)
  # Printed as they are: an error message would be wrapped, and paths with it.
  message("pictures that do not match:${failures}")
  message(FATAL_ERROR "the pictures above do not match")
endif()
