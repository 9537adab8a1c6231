# The layer rule of src/ (cmake/SourceLayers.cmake) on this tree and on small trees made for
# each case in WORK_DIR: a tree keeps to it or is refused, and the refusal names the include.
cmake_minimum_required(VERSION 3.20)
foreach(var SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "SourceLayers.cmake needs -D${var}=...")
  endif()
endforeach()
set(rule ${SOURCE_DIR}/cmake/SourceLayers.cmake)

# Runs the rule as a script on tree; sets rc and said (its output, spaces folded).
function(run_rule tree)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${rule}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " folded "${out}${err}")
  set(rc ${result} PARENT_SCOPE)
  set(said "${folded}" PARENT_SCOPE)
endfunction()

set(problems "")

# This tree keeps to the rule, and the graph shows the arrows of the layers.
run_rule(${SOURCE_DIR}/src)
if(NOT rc EQUAL 0)
  list(APPEND problems "src/ is refused: ${said}")
endif()
foreach(arrow "seal/ -> diag platform token" "token/ -> platform")
  string(FIND "${said}" "${arrow}" at)
  if(at EQUAL -1)
    list(APPEND problems "the graph of src/ lacks \"${arrow}\": ${said}")
  endif()
endforeach()

# Cases: name | file | its include line | refused? | what the refusal names.
set(cases
  "down|seal/Reader.cpp|#include \"token/KeyInfo.h\"|no|"
  "own folder|skf/Walk.cpp|#include \"skf/NameList.h\"|no|"
  "not a folder of the tree|api/Exports.cpp|#include \"gtest/gtest.h\"|no|"
  "up one layer|seal/Reader.cpp|#include \"api/Library.h\"|yes|src/seal/Reader.cpp: #include \"api/Library.h\" (api/ is not below seal/)"
  "up from the bottom|platform/posix/Files.cpp|  #  include \"diag/Trace.h\"|yes|src/platform/posix/Files.cpp: #  include \"diag/Trace.h\""
  "beside, in the same layer|skf/Session.cpp|#include \"huada/HDKeyOperator.h\"|yes|(huada/ is not below skf/)"
  "a folder in no layer|extra/Thing.h|#include \"token/KeyInfo.h\"|yes|src/extra/ is in no layer")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 line)
  list(GET fields 3 refused)
  list(LENGTH fields count)
  set(expect "")
  if(count GREATER 4)
    list(GET fields 4 expect)
  endif()
  string(REGEX REPLACE "[^A-Za-z]+" "_" dir "${name}")
  set(tree ${WORK_DIR}/${dir}/src)
  file(REMOVE_RECURSE ${WORK_DIR}/${dir})
  foreach(folder api seal signing skf huada token diag platform)
    file(WRITE ${tree}/${folder}/Empty.h "#pragma once\n")
  endforeach()
  file(WRITE ${tree}/${file} "// a case of the layer rule\n${line}\n")
  run_rule(${tree})
  if(refused STREQUAL "yes" AND rc EQUAL 0)
    list(APPEND problems "${name}: not refused")
  elseif(refused STREQUAL "no" AND NOT rc EQUAL 0)
    list(APPEND problems "${name}: refused: ${said}")
  endif()
  if(expect)
    string(REGEX REPLACE "[ \t]+" " " expect "${expect}")
    string(FIND "${said}" "${expect}" at)
    if(at EQUAL -1)
      list(APPEND problems "${name}: the refusal does not say \"${expect}\": ${said}")
    endif()
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n" shown)
  message(FATAL_ERROR "${shown}")
endif()
