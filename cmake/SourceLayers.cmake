# The folders of src/ in layers, top down: calls go one way (export -> registry -> operator ->
# binding -> driver), so a file includes headers of its own folder and of layers below its own,
# never of its own layer's other folders or of a layer above. A folder is known by the first
# part of an include's path ("platform/posix/Files.h" is platform/).
#
# Included by src/CMakeLists.txt, which refuses to configure a tree that breaks the rule. As a
# script it prints the include graph of a tree, folder to folder, and fails on a break:
#   cmake -DSOURCE_DIR=src -P cmake/SourceLayers.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.20)
endif()

set(PJ_SOURCE_LAYERS
  "api"          # the exports, the registry, the export-level calls
  "seal signing" # the operations the exports hand on, over any family's operator
  "skf huada"    # the families: operator, session layer, binding to the driver
  "token"        # the operator interface, key records, result codes, the platform rule
  "diag"         # debug output and the log sink
  "platform")    # the operating system

# Sets <prefix>_folders to the folders of files under source_dir, <prefix>_includes_<folder> to
# the other folders that folder includes, and <prefix>_breaks to one line per include against
# the layers (and per folder no layer names).
function(pj_source_layer_graph source_dir prefix)
  list(LENGTH PJ_SOURCE_LAYERS rank)
  foreach(layer IN LISTS PJ_SOURCE_LAYERS)
    math(EXPR rank "${rank} - 1")
    string(REPLACE " " ";" layer_folders "${layer}")
    foreach(folder IN LISTS layer_folders)
      set(rank_${folder} ${rank})
    endforeach()
  endforeach()

  file(GLOB_RECURSE files RELATIVE ${source_dir} ${source_dir}/*.h ${source_dir}/*.hpp ${source_dir}/*.cpp
    ${source_dir}/*.c ${source_dir}/*.inc)
  list(SORT files)
  set(folders "")
  set(breaks "")
  foreach(file IN LISTS files)
    if(NOT file MATCHES "^([^/]+)/")
      continue()
    endif()
    set(from ${CMAKE_MATCH_1})
    if(NOT from IN_LIST folders)
      list(APPEND folders ${from})
      set(includes_${from} "")
      if(NOT DEFINED rank_${from})
        list(APPEND breaks "src/${from}/ is in no layer of cmake/SourceLayers.cmake")
      endif()
    endif()
    file(STRINGS ${source_dir}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" to "${line}")
      # Only the tree's own folders: a quoted include of anything else is no arrow between them.
      if(to STREQUAL from OR NOT IS_DIRECTORY ${source_dir}/${to})
        continue()
      endif()
      if(NOT to IN_LIST includes_${from})
        list(APPEND includes_${from} ${to})
      endif()
      if(DEFINED rank_${from} AND DEFINED rank_${to} AND NOT rank_${to} LESS rank_${from})
        string(STRIP "${line}" shown)
        list(APPEND breaks "src/${file}: ${shown} (${to}/ is not below ${from}/)")
      endif()
    endforeach()
  endforeach()

  list(SORT folders)
  foreach(folder IN LISTS folders)
    list(SORT includes_${folder})
    set(${prefix}_includes_${folder} "${includes_${folder}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_folders "${folders}" PARENT_SCOPE)
  set(${prefix}_breaks "${breaks}" PARENT_SCOPE)
endfunction()

# Stops the configure when a file of source_dir includes a folder above its own.
function(pj_check_source_layers source_dir)
  pj_source_layer_graph(${source_dir} graph)
  if(graph_breaks)
    list(JOIN graph_breaks "\n  " shown)
    message(FATAL_ERROR "Includes against the layers of src/ (cmake/SourceLayers.cmake):\n  ${shown}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED SOURCE_DIR)
    message(FATAL_ERROR "SourceLayers.cmake needs -DSOURCE_DIR=<the src folder>")
  endif()
  get_filename_component(source_dir ${SOURCE_DIR} ABSOLUTE)
  pj_source_layer_graph(${source_dir} graph)
  foreach(folder IN LISTS graph_folders)
    list(JOIN graph_includes_${folder} " " targets)
    if(targets STREQUAL "")
      set(targets "(nothing outside itself)")
    endif()
    message("${folder}/ -> ${targets}")
  endforeach()
  if(graph_breaks)
    list(JOIN graph_breaks "\n  " shown)
    message(FATAL_ERROR "Includes against the layers:\n  ${shown}")
  endif()
endif()
