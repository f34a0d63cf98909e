# The demo's ending waits for the reader's click whatever the mode: skipping, switched on after
# the choice (keys.txt), stops there, and neither automatic mode nor Ctrl held moves 「おしまい」
# on; the game is still at its click wait at frame 1600 of the test clock, and the click after
# that ends it. The demo game that `make run` plays runs from a boot script of the test's own,
# which reports each reading mode that comes on (reject.txt: neither of the two at the ending)
# and frame 1600, then runs the demo's main.iet. Every tag is traced (debug level 3).
file(COPY "${GAME}/../../../demo/" DESTINATION "${GAME_DIR}")
file(WRITE "${GAME_DIR}/watch.iet" [=[
[lua]
function said(text)
  io.write(text .. "\n")
  io.flush()
end
function commandSkip(engine) said("command skip " .. engine:var("s.status.commandskip")) end
function controlSkip(engine) said("control skip " .. engine:var("s.status.controlskip")) end
function autoMode(engine) said("automatic mode " .. engine:var("s.status.automode")) end
frame = 0
function count(engine)
  frame = frame + 1
  if frame == 1600 then said("frame " .. frame) end
end
function start(engine)
  engine:setEventHandler{onEnterFrame = "count"}
end
[/lua]
[setoncommandskipin handler=calllua function=commandSkip]
[setoncontrolskipin handler=calllua function=controlSkip]
[setonautomodein handler=calllua function=autoMode]
[calllua function=start]
[jump file=main.iet]
]=])
file(READ "${GAME_DIR}/system.ini" ini)
string(REPLACE "DEBUG_LEVEL=1" "DEBUG_LEVEL=3" ini "${ini}")
string(REPLACE "BOOT=main.iet" "BOOT=watch.iet" ini "${ini}")
file(WRITE "${GAME_DIR}/system.ini" "${ini}")
