# `make install` as a packager runs it: the build installed below a DESTDIR, the installed
# engine and pack tool run from there (the engine plays a game), and the uninstall script
# removes every installed file again.
#   -DBUILD=build folder  -DSOURCE=source folder  -DWORK=scratch folder (emptied first)
#   -DVERSION=the project's version
# The install is made as the component "Unspecified" (every install rule of the project), so
# CMake lists it in install_manifest_Unspecified.txt and leaves the install_manifest.txt of a
# real `make install` from the same build alone.
cmake_minimum_required(VERSION 3.20)
foreach(name BUILD SOURCE WORK VERSION)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "Install.cmake: ${name} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
set(stage "${WORK}/stage")
set(prefix "/opt/orvante")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "'${ARGN}' ended with '${status}':\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("${CMAKE_COMMAND}" -E env "DESTDIR=${stage}"
    "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}" --component Unspecified)
set(installed
  "${prefix}/bin/orvante"
  "${prefix}/bin/orvante-pack"
  "${prefix}/share/man/man6/orvante.6"
  "${prefix}/share/man/man1/orvante-pack.1")
foreach(file ${installed})
  if(NOT EXISTS "${stage}${file}")
    message(FATAL_ERROR "make install did not write ${stage}${file}")
  endif()
endforeach()

# The installed programs work on their own, away from the build folder.
run("${stage}${prefix}/bin/orvante" --version)
if(NOT out STREQUAL "orvante ${VERSION}\n")
  message(FATAL_ERROR "orvante --version printed '${out}', not 'orvante ${VERSION}'")
endif()
run("${stage}${prefix}/bin/orvante-pack" --help)
run("${CMAKE_COMMAND}" -DORVANTE=${stage}${prefix}/bin/orvante -DGAME=${SOURCE}/tests/games/hello
    -DWORK=${WORK}/hello -P ${SOURCE}/tests/games/RunGame.cmake)

# Uninstalling removes exactly what was installed; the manifest leaves DESTDIR out.
set(manifest "${BUILD}/install_manifest_Unspecified.txt")
file(STRINGS "${manifest}" listed)
list(SORT listed)
set(expected ${installed})
list(SORT expected)
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "the install manifest lists '${listed}', not '${expected}'")
endif()
run("${CMAKE_COMMAND}" -E env "DESTDIR=${stage}" bash "${SOURCE}/scripts/uninstall.sh" "${manifest}")
foreach(file ${installed})
  if(EXISTS "${stage}${file}")
    message(FATAL_ERROR "uninstalling left ${stage}${file}")
  endif()
endforeach()
file(REMOVE "${manifest}")
