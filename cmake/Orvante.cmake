# Shared build rules: warnings, debug information, linker, sanitizers and the one-library-per-folder
# helper.

# A failure result that is dropped unnoticed is an error in every build, the clang builds too
# (gcc does not see it through a virtual call; clang does).
set(ORVANTE_WARNINGS -Wall -Wextra -Werror=unused-result)
if(ORVANTE_WERROR)
  list(APPEND ORVANTE_WARNINGS -Werror)
endif()

# RelWithDebInfo keeps line tables only: enough for backtraces, profiles and sanitizer reports,
# and the code compiles about a quarter faster than with full debug information (a Debug build
# still has variables and types).
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

# lld links the test programs several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORVANTE_HAVE_LLD)
if(ORVANTE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if((ORVANTE_FUZZ OR ORVANTE_SANITIZE OR ORVANTE_TSAN) AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the sanitized and fuzz builds use clang (CC=clang CXX=clang++)")
endif()
if(ORVANTE_FUZZ)
  # The fuzz targets share the sanitized build of the unit tests.
  set(ORVANTE_SANITIZE ON)
endif()

# The sanitized builds exist to run the tests once: -O0 nearly halves their compile time under
# AddressSanitizer and UndefinedBehaviorSanitizer, while ThreadSanitizer compiles as fast at -O1.
# Line tables are all that a report needs.
if(ORVANTE_SANITIZE)
  add_compile_options(-O0 -g1 -fno-omit-frame-pointer
                      -fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
if(ORVANTE_TSAN)
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer's coverage goes into the engine's libraries and the fuzz targets, which link libFuzzer's
# main; the test programs link the same libraries with their own main (the sanitizer runtime
# provides the coverage hooks then).
set(ORVANTE_LIBRARY_OPTIONS "")
if(ORVANTE_FUZZ)
  set(ORVANTE_LIBRARY_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# The standard headers that the engine's files use most. Parsing them was two fifths of the
# compile time of a library file, so with clang they are precompiled once per build into
# orvante_std_pch, which every library's files start from. GCC gains little from precompiled
# headers and warns inside the standard ones, so its builds go without.
set(ORVANTE_STD_HEADERS <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <filesystem> <functional>
    <map> <memory> <optional> <set> <string> <string_view> <unordered_map> <utility> <vector>)
set(ORVANTE_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(ORVANTE_PCH ON)
  file(WRITE ${CMAKE_BINARY_DIR}/StdPch.cpp "")
  add_library(orvante_std_pch OBJECT ${CMAKE_BINARY_DIR}/StdPch.cpp)
  target_compile_options(orvante_std_pch PRIVATE ${ORVANTE_WARNINGS} ${ORVANTE_LIBRARY_OPTIONS})
  target_precompile_headers(orvante_std_pch PRIVATE ${ORVANTE_STD_HEADERS})
endif()

# With ORVANTE_UNITY, a library or test program compiles as one file: CMake's unity build joins
# its files, so the headers they share are read and their templates made once, not once a
# file; with the shared standard headers this took the CPU time of the plain build from 904 s
# to 384 s and of the sanitized one from 1200 s to 522 s. Every file of a target is in the one
# batch, so a name that two of its files both define fails the build at once, not when a new
# file shifts the batches; scripts/check-unity-names.py also refuses two functions of one name
# (which would quietly become overloads). -DORVANTE_UNITY=OFF compiles file by file, which
# rebuilds less after a change to one file. Files named under ALONE compile by themselves: those
# whose pragmas must reach their own code only (the kernels compiled for one instruction set)
# and those that include Lua's internal headers, whose macros break other code.
function(orvante_unity target sources alone)
  if(NOT ORVANTE_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  foreach(source ${sources})
    get_filename_component(file ${source} NAME)
    if(file IN_LIST alone)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# orvante_library(NAME folder [LINKS ...] [PRIVATE_LINKS ...] [PCH header ...] [OWN_PCH | NO_PCH]
#                 [ALONE file ...])
# One static library from every .cpp directly inside src/<folder>. Its files start from the
# shared standard headers; PCH adds headers of its own (the library then precompiles them with
# the standard ones for itself), and OWN_PCH asks for that without more headers, for a library
# whose compile options differ from the others'. NO_PCH: none at all, for a library of one file
# whose options differ (-pthread, which a precompiled header must match).
function(orvante_library name folder)
  cmake_parse_arguments(ARG "OWN_PCH;NO_PCH" "" "LINKS;PRIVATE_LINKS;PCH;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  orvante_unity(${name} "${sources}" "${ARG_ALONE}")
  target_compile_options(${name} PRIVATE ${ORVANTE_WARNINGS} ${ORVANTE_LIBRARY_OPTIONS})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  if(ORVANTE_PCH AND NOT ARG_NO_PCH)
    if(ARG_PCH OR ARG_OWN_PCH)
      target_precompile_headers(${name} PRIVATE ${ORVANTE_STD_HEADERS} ${ARG_PCH})
    else()
      target_precompile_headers(${name} REUSE_FROM orvante_std_pch)
    endif()
  endif()
endfunction()
