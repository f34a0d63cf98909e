# The frames: opaque 40 x 40 squares, red, green and blue.
game_tool(fill f1.png 40 40 FF0000)
game_tool(fill f2.png 40 40 00FF00)
game_tool(fill f3.png 40 40 0000FF)
