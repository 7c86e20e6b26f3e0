# cmake -DSOURCE_DIR=<src> -P check_layers.cmake
#
# The one rule of the layers: a module includes only its own layer and the
# layers below it.
#   base      nothing of the project but base
#   platform  base
#   manifest  base
#   features  base, platform, manifest and other features (never app, shell)
#   app       everything but the shell
#   shell     everything
cmake_policy(SET CMP0057 NEW)

# Prints every upward include and fails when there is one.

set(lower_of_base "base")
set(lower_of_platform "base;platform")
set(lower_of_manifest "base;manifest")
set(top_modules "app;shell")

file(GLOB modules RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(features)
foreach(m IN LISTS modules)
  if(IS_DIRECTORY ${SOURCE_DIR}/${m} AND NOT m MATCHES "^(base|platform|manifest|app|shell)$")
    list(APPEND features ${m})
  endif()
endforeach()

set(violations)
foreach(m IN LISTS modules)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${m})
    continue()
  endif()
  if(m STREQUAL "base")
    set(allowed ${lower_of_base})
  elseif(m STREQUAL "platform")
    set(allowed ${lower_of_platform})
  elseif(m STREQUAL "manifest")
    set(allowed ${lower_of_manifest})
  elseif(m STREQUAL "app")
    set(allowed base platform manifest app ${features})
  elseif(m STREQUAL "shell")
    set(allowed base platform manifest app shell ${features})
  else()
    set(allowed base platform manifest ${features})
  endif()
  file(GLOB_RECURSE files ${SOURCE_DIR}/${m}/*.h ${SOURCE_DIR}/${m}/*.cpp)
  foreach(f IN LISTS files)
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+/[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*$" "\\1" target "${line}")
      if(NOT target IN_LIST allowed)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
        list(APPEND violations "src/${rel}: ${line} (module ${m} may not include ${target})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Upward includes:\n  ${text}")
endif()
