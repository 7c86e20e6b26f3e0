# The files varnoke-hosts-helper is compiled from, relative to the source
# tree's root: its own and the few of the program it shares. The build takes
# its list from here, and so does scripts/install-hosts-helper (run as
# `cmake -P sources.cmake`, it prints one path a line), which adds every
# header of the tree the compiler reads for them.
set(VARNOKE_HOSTS_HELPER_SOURCE_FILES
    tools/varnoke-hosts-helper/main.cpp
    src/vhosts/hosts_block.cpp
    src/base/fd_io.cpp
    src/base/file_io.cpp
    src/base/file_read.cpp
    src/base/foreign_file.cpp
    src/base/log.cpp
    src/base/text.cpp
    src/base/utf8.cpp)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(file IN LISTS VARNOKE_HOSTS_HELPER_SOURCE_FILES)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${file}")
  endforeach()
endif()
