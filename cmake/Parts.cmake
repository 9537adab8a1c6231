# The parts of the tree a build is made of, each added by name with what it needs.
#
# A part is a folder with a CMakeLists.txt of its own, named by its path from the top of the tree
# ("softkey", "tools/sealkey", "tests/unit/skf"). PJ_SKIP_PARTS may leave parts out of a local
# build; whatever needs a part left out goes with it. Every part left out is reported at the end
# of the configure with what went with it: a warning, and an error where the environment variable
# CI is set, so that a CI run never passes with fewer tests than the tree has.

set(PJ_SKIP_PARTS "" CACHE STRING
  "Parts of the tree to leave out of this build (a list of paths such as softkey or tests/wine); refused on CI")

set_property(GLOBAL PROPERTY PJ_PARTS_DECLARED "")
set_property(GLOBAL PROPERTY PJ_PARTS_LEFT_OUT "")

# pj_add_part(<folder> [NEEDS <parts...>])
# add_subdirectory(<folder>) unless PJ_SKIP_PARTS names the part or a part it needs is left out.
function(pj_add_part folder)
  cmake_parse_arguments(P "" "" "NEEDS" ${ARGN})
  file(RELATIVE_PATH part ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  set_property(GLOBAL APPEND PROPERTY PJ_PARTS_DECLARED ${part})
  if(part IN_LIST PJ_SKIP_PARTS)
    set_property(GLOBAL APPEND PROPERTY PJ_PARTS_LEFT_OUT ${part})
    set_property(GLOBAL PROPERTY PJ_PART_CAUSE_${part} ${part})
    return()
  endif()
  pj_parts_present(present ${P_NEEDS} FOR ${part})
  if(present)
    add_subdirectory(${folder})
  endif()
endfunction()

# pj_parts_present(<result-var> <parts...> FOR <what>)
# Sets <result-var> to whether every part named is in this build. When one is not, <what> (a part,
# or by name the tests of a part that need the others) is reported as going with it.
function(pj_parts_present result)
  cmake_parse_arguments(P "" "" "FOR" ${ARGN})
  if(NOT P_FOR)
    message(FATAL_ERROR "pj_parts_present: say FOR what the parts are needed")
  endif()
  list(JOIN P_FOR ", " what)
  get_property(declared GLOBAL PROPERTY PJ_PARTS_DECLARED)
  set(present TRUE)
  foreach(needed ${P_UNPARSED_ARGUMENTS})
    if(NOT needed IN_LIST declared)
      message(FATAL_ERROR "${what} needs the part ${needed}, which is not added before it")
    endif()
    get_property(left_out GLOBAL PROPERTY PJ_PARTS_LEFT_OUT)
    if(needed IN_LIST left_out)
      set(present FALSE)
      # Reported with the part PJ_SKIP_PARTS names, however long the chain to it.
      get_property(cause GLOBAL PROPERTY PJ_PART_CAUSE_${needed})
      set_property(GLOBAL APPEND PROPERTY PJ_PART_TAKES_${cause} "${what}")
      if(what IN_LIST declared AND NOT what IN_LIST left_out)
        set_property(GLOBAL APPEND PROPERTY PJ_PARTS_LEFT_OUT ${what})
        set_property(GLOBAL PROPERTY PJ_PART_CAUSE_${what} ${cause})
      endif()
    endif()
  endforeach()
  set(${result} ${present} PARENT_SCOPE)
endfunction()

# pj_part_in_build(<result-var> <part>)
# Whether a part is in this build, for what only serves the parts that need it (a helper library).
function(pj_part_in_build result part)
  get_property(declared GLOBAL PROPERTY PJ_PARTS_DECLARED)
  get_property(left_out GLOBAL PROPERTY PJ_PARTS_LEFT_OUT)
  if(NOT part IN_LIST declared)
    message(FATAL_ERROR "pj_part_in_build: ${part} is not a part added before this")
  endif()
  if(part IN_LIST left_out)
    set(${result} FALSE PARENT_SCOPE)
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Called once, at the end of the top-level CMakeLists.txt.
function(pj_report_left_out_parts)
  get_property(declared GLOBAL PROPERTY PJ_PARTS_DECLARED)
  foreach(part ${PJ_SKIP_PARTS})
    if(NOT part IN_LIST declared)
      list(JOIN declared ", " known)
      message(FATAL_ERROR "PJ_SKIP_PARTS names ${part}, which is no part of this build (the parts: ${known})")
    endif()
  endforeach()
  set(report "")
  foreach(part ${PJ_SKIP_PARTS})
    get_property(takes GLOBAL PROPERTY PJ_PART_TAKES_${part})
    if(takes)
      list(JOIN takes "; " with)
      string(APPEND report "PJ_SKIP_PARTS leaves out ${part}, and with it: ${with}\n")
    else()
      string(APPEND report "PJ_SKIP_PARTS leaves out ${part}\n")
    endif()
  endforeach()
  if(report STREQUAL "")
    return()
  endif()
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "${report}A CI build builds and tests every part: clear PJ_SKIP_PARTS.")
  endif()
  message(WARNING "${report}None of it is built or tested here.")
endfunction()
