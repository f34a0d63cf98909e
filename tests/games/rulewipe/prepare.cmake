# The rule picture, an 8-bit gray ramp of 64 x 64 from black at its left edge to white at its
# right, and a colour picture that is no rule.
set(images "${TESTDATA}/images")
file(COPY "${images}/rule_64x64.png" "${images}/png_rgb8.png" DESTINATION "${GAME_DIR}")
