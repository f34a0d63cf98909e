# Golden pictures against the black 320 x 240 screen the game saves: within the tolerance of 2,
# one step beyond it, of another size, and one the game never saves; "extra" has none.
file(MAKE_DIRECTORY "${GAME_DIR}/golden/deep")
game_tool(fill golden/same.png 320 240 020202)
game_tool(fill golden/deep/same.png 320 240 000200)
game_tool(fill golden/differ.png 320 240 000003)
game_tool(fill golden/size.png 8 8 000000)
game_tool(fill golden/gone.png 8 8 000000)
