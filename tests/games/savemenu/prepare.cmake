# The save-menu guide's game (docs/save-menu.md shows these files, and lint.save_menu_guide keeps
# the two the same), with stand-ins for its pictures: a blue background and a plain figure for
# the girl. The run traces every tag (debug level 3), so that the path the recorded clicks take
# shows in the output.
game_tool(fill bg.png 640 480 305080)
game_tool(fill girl.png 200 260 F0E0D0)
# The menu shows a save's date as the time its file was last written, in local time: the run
# fixes the zone, and once the game has saved, its boot script below dates the save file
# 2026/04/01 08:30 (UTC), so that the picture of the menu is the same on every run.
set(GAME_ENVIRONMENT TZ=UTC0)
# The pictures (golden/): the copy boots a script of its own, which has Lua take a screenshot at
# frames of the test clock, between keys.txt's clicks, and then runs the guide's main.iet as it
# is. No picture is taken while the menu is open before a save: takess would replace the picture
# that the menu took for the save's thumbnail.
set(pictures [=[
[lua]
shots = {[90] = "page1", [300] = "menu", [400] = "loaded", [660] = "closed"}
frame = 0
function shoot(engine)
  frame = frame + 1
  if frame == 240 then
    os.execute("touch -d @1775032200 '@SAVE@'")
  end
  if shots[frame] then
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
string(REPLACE "@SAVE@" "${GAME_DIR}/slot1.dat" pictures "${pictures}")
file(WRITE "${GAME_DIR}/pictures.iet" "${pictures}")
file(READ "${GAME_DIR}/system.ini" ini)
string(REPLACE "DEBUG_LEVEL=1" "DEBUG_LEVEL=3" ini "${ini}")
string(REPLACE "BOOT=main.iet" "BOOT=pictures.iet" ini "${ini}")
file(WRITE "${GAME_DIR}/system.ini" "${ini}")
