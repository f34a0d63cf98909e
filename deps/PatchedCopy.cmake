# orvante_patched_copy(TREE VERSION_FILE NEW_VAR SOURCES item... [PATCHES patch...]): a copy of a
# Debian source tree's SOURCES (files and folders, copied into TREE by their names) with the
# PATCHES applied ("patch -p1" from the top of TREE, in the order given). The copy is made again
# only when the package's version (the text of VERSION_FILE) or a patch changes; NEW_VAR is set
# to TRUE in the caller when it was made now, for what the caller adds to a new copy. The
# configure step runs again when a patch changes.
function(orvante_patched_copy tree version_file new_var)
  cmake_parse_arguments(ARG "" "" "SOURCES;PATCHES" ${ARGN})
  file(READ "${version_file}" stamp)
  foreach(patch ${ARG_PATCHES})
    file(SHA256 "${patch}" hash)
    string(APPEND stamp "${patch} ${hash}\n")
  endforeach()
  set(old_stamp "")
  if(EXISTS "${tree}/stamp")
    file(READ "${tree}/stamp" old_stamp)
  endif()
  set(${new_var} FALSE PARENT_SCOPE)
  if(NOT old_stamp STREQUAL stamp)
    file(REMOVE_RECURSE "${tree}")
    file(COPY ${ARG_SOURCES} DESTINATION "${tree}")
    foreach(patch ${ARG_PATCHES})
      execute_process(COMMAND patch -p1 --forward --silent -i "${patch}" WORKING_DIRECTORY "${tree}"
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${patch} does not apply to ${stamp}")
      endif()
    endforeach()
    # The copies keep Debian's times, and a file that a dropped patch no longer changes would
    # look older than its object: every file of a new copy is new.
    file(GLOB_RECURSE copied "${tree}/*")
    file(TOUCH_NOCREATE ${copied})
    file(WRITE "${tree}/stamp" "${stamp}")
    set(${new_var} TRUE PARENT_SCOPE)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES})
endfunction()
