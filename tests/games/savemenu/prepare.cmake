# The save-menu guide's game (docs/save-menu.md shows these files, and lint.save_menu_guide keeps
# the two the same), with stand-ins for its pictures: a blue background and a plain figure for
# the girl.
game_tool(fill bg.png 640 480 305080)
game_tool(fill girl.png 200 260 F0E0D0)
# The menu shows a save's date as the time its file was last written, in local time: the run
# fixes the zone, and once the game has saved, its boot script dates the save file 2026/04/01
# 08:30 (UTC), so that the picture of the menu is the same on every run.
set(GAME_ENVIRONMENT TZ=UTC0)
# The pictures fall between keys.txt's clicks. None is taken while the menu is open before a
# save: takess would replace the picture that the menu took for the save's thumbnail.
guide_pictures([=[{[90] = "page1", [300] = "menu", [400] = "loaded", [660] = "closed"}]=]
               "  if frame == 240 then\n    os.execute(\"touch -d @1775032200 '${GAME_DIR}/slot1.dat'\")\n  end\n")
