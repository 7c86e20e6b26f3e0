# cmake -DSOURCE_DIR=<src> -DFEATURE_DEPENDS=<file> -P check_layers.cmake
#
# The one rule of the layers: a module includes only its own layer and the
# layers below it.
#   base      nothing of the project but base
#   platform  base
#   manifest  base
#   features  base, platform, manifest and the features it names after
#             DEPENDS in varnoke_feature (never app, shell, or another feature)
#   app       everything but the shell
#   shell     everything
#
# FEATURE_DEPENDS is the file src/CMakeLists.txt writes at configure time: one
# `set(depends_of_<feature> "<features>")` per feature. Both "…" and <…>
# includes count; an <…> include is the project's when its first folder is a
# module of src/ (or `..`).
cmake_policy(SET CMP0057 NEW)

# Prints every include that breaks the rule and fails when there is one.

include(${FEATURE_DEPENDS})

set(lower_of_base "base")
set(lower_of_platform "base;platform")
set(lower_of_manifest "base;manifest")

file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(modules)
set(features)
foreach(m IN LISTS entries)
  if(IS_DIRECTORY ${SOURCE_DIR}/${m})
    list(APPEND modules ${m})
    if(NOT m MATCHES "^(base|platform|manifest|app|shell)$")
      list(APPEND features ${m})
    endif()
  endif()
endforeach()

set(include_regex "^[ \t]*#[ \t]*include[ \t]*(\"[^\"]*\"|<[^>]*>)")
set(violations)
foreach(m IN LISTS modules)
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
    # A folder that no varnoke_feature line builds declares nothing.
    set(allowed base platform manifest ${m} ${depends_of_${m}})
  endif()
  file(GLOB_RECURSE files ${SOURCE_DIR}/${m}/*.h ${SOURCE_DIR}/${m}/*.cpp)
  foreach(f IN LISTS files)
    file(STRINGS ${f} includes REGEX "${include_regex}")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "${include_regex}" spelled "${line}")
      string(REGEX REPLACE "${include_regex}" "\\1" spelled "${spelled}")
      string(SUBSTRING "${spelled}" 0 1 opening)
      string(LENGTH "${spelled}" length)
      math(EXPR inner_length "${length} - 2")
      string(SUBSTRING "${spelled}" 1 ${inner_length} path)
      if(NOT path MATCHES "/")
        continue()  # the file's own folder, or a system header
      endif()
      string(REGEX REPLACE "/.*$" "" target "${path}")
      if(opening STREQUAL "<" AND NOT target IN_LIST modules AND NOT target STREQUAL "..")
        continue()  # a system or library header
      endif()
      if(target IN_LIST allowed)
        continue()
      endif()
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
      if(target IN_LIST features AND m IN_LIST features)
        list(APPEND violations
             "src/${rel}: ${line} (feature ${m} does not declare ${target} after DEPENDS)")
      else()
        list(APPEND violations "src/${rel}: ${line} (module ${m} may not include ${target})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes outside the layers:\n  ${text}")
endif()
