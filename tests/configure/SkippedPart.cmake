# Configures a scratch build of the tree at SOURCE_DIR in WORK_DIR with -DPJ_SKIP_PARTS=PART and
# checks its outcome: with ON_CI, run with CI=1, the configure fails; without, it succeeds with a
# warning. The message names the part and each text of EXPECT (a "^^"-separated list).
foreach(var SOURCE_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER PART)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "SkippedPart.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
if(ON_CI)
  set(ci CI=1)
else()
  set(ci --unset=CI)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${ci}
    ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      -DPJ_SKIP_PARTS=${PART}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
# CMake indents and may wrap a message's lines.
string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")

set(problems "")
if(ON_CI)
  if(rc EQUAL 0)
    list(APPEND problems "the configure succeeded with CI set")
  endif()
  set(kind "CMake Error")
  set(verdict "A CI build builds and tests every part")
else()
  if(NOT rc EQUAL 0)
    list(APPEND problems "the configure failed (exit ${rc})")
  endif()
  set(kind "CMake Warning")
  set(verdict "None of it is built or tested here")
endif()
string(REPLACE "^^" ";" expect "${EXPECT}")
foreach(text "${kind}" "PJ_SKIP_PARTS leaves out ${PART}, and with it:" ${expect} "${verdict}")
  string(FIND "${said}" "${text}" at)
  if(at EQUAL -1)
    list(APPEND problems "nothing says '${text}'")
  endif()
endforeach()
# A part left out cleanly takes no other error with it.
string(REGEX MATCHALL "CMake Error" errors "${said}")
list(LENGTH errors error_count)
if((ON_CI AND error_count GREATER 1) OR (NOT ON_CI AND error_count GREATER 0))
  list(APPEND problems "the configure reports other errors")
endif()

if(problems)
  list(JOIN problems "\n  " listed)
  message(FATAL_ERROR "Configuring with PJ_SKIP_PARTS=${PART}:\n  ${listed}\n--- its output:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
