# The compiled form of the chapter and of the macro file, made from their sources.
foreach(name chapter macro)
  game_tool(compile ${name}.iet ${name}.src)
  file(READ "${GAME_DIR}/${name}.iet" head LIMIT 5 HEX)
  if(NOT head MATCHES "^4f5342..00$")
    message(FATAL_ERROR "${name}.iet does not start as the compiled form: ${head}")
  endif()
  file(REMOVE "${GAME_DIR}/${name}.src")
endforeach()
