# cmake -DEMULATOR=<wine> -DCAPTURE=<dbgcapture.exe> -DPROGRAM=<program file name>
#       -DEXPECTED=<file> -DWORK_DIR=<folder> [-DEXPECTED_EXIT=<code>]
#       [-DPROGRAM_FILES=<folder>] -P CompareDebugOutput.cmake
#
# Runs PROGRAM under dbgcapture and holds its debug output, byte for byte, against EXPECTED.
# The expected file is kept in UTF-8 so that it reads and diffs as text; it is converted to the
# GBK bytes the program really writes before the comparison. On a mismatch the difference is
# shown in UTF-8 and the run fails.
#
# The expected files name the folder of 32-bit programs as a 32-bit prefix reports it,
# "C:\Program Files"; PROGRAM_FILES gives the one the test's prefix reports (a 64-bit prefix:
# "C:\Program Files (x86)"), which takes its place at the start of a line on both sides.
#
# To take the captured lines as the new expectation (after checking them!), run the test with
# PJ_UPDATE_EXPECTED=1 in the environment, e.g.  PJ_UPDATE_EXPECTED=1 ctest --preset win32 -R wine_traces

foreach(var CAPTURE PROGRAM EXPECTED WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CompareDebugOutput.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED EXPECTED_EXIT)
  set(EXPECTED_EXIT 0)
endif()

find_program(ICONV iconv REQUIRED)
find_program(DIFF diff)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(captured ${WORK_DIR}/captured.gbk.txt)
set(captured_utf8 ${WORK_DIR}/captured.utf8.txt)
set(expected_gbk ${WORK_DIR}/expected.gbk.txt)
set(expected_here ${WORK_DIR}/expected.utf8.txt)
set(written_folder "C:\\Program Files\\")
if(NOT DEFINED PROGRAM_FILES)
  set(PROGRAM_FILES "C:\\Program Files")
endif()
set(prefix_folder "${PROGRAM_FILES}\\")

# The output file is named relative to the working folder, which Wine maps to a drive path, so
# no Unix path has to be understood by the Windows side. PROGRAM is found beside dbgcapture.
execute_process(
  COMMAND ${EMULATOR} ${CAPTURE} captured.gbk.txt ${PROGRAM}
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE exit_code
  OUTPUT_VARIABLE program_output
  ERROR_VARIABLE program_output)

if(NOT EXISTS ${captured})
  message(FATAL_ERROR "dbgcapture wrote nothing (exit code ${exit_code}):\n${program_output}")
endif()

execute_process(
  COMMAND ${ICONV} -f GBK -t UTF-8 ${captured}
  OUTPUT_FILE ${captured_utf8}
  RESULT_VARIABLE to_utf8)

if("$ENV{PJ_UPDATE_EXPECTED}" STREQUAL "1")
  if(NOT to_utf8 EQUAL 0)
    message(FATAL_ERROR "the captured lines are not valid GBK; not taking them as expected")
  endif()
  file(READ ${captured_utf8} text)
  string(REPLACE "\n${prefix_folder}" "\n${written_folder}" text "\n${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  file(WRITE ${EXPECTED} "${text}")
  message(STATUS "updated ${EXPECTED}")
  return()
endif()

file(READ ${EXPECTED} text)
string(REPLACE "\n${written_folder}" "\n${prefix_folder}" text "\n${text}")
string(SUBSTRING "${text}" 1 -1 text)
file(WRITE ${expected_here} "${text}")
execute_process(
  COMMAND ${ICONV} -f UTF-8 -t GBK ${expected_here}
  OUTPUT_FILE ${expected_gbk}
  RESULT_VARIABLE to_gbk)
if(NOT to_gbk EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} is not UTF-8 text that GBK can hold")
endif()

set(failures "")
if(NOT "${exit_code}" STREQUAL "${EXPECTED_EXIT}")
  string(APPEND failures "${PROGRAM} under dbgcapture exited with ${exit_code}, expected ${EXPECTED_EXIT}\n${program_output}\n")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${expected_gbk} ${captured}
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  string(APPEND failures "captured debug output differs from ${EXPECTED}\n")
  if(NOT to_utf8 EQUAL 0)
    string(APPEND failures "(the captured bytes are not all valid GBK; the text below is cut where they fail)\n")
  endif()
  if(DIFF)
    execute_process(
      COMMAND ${DIFF} -u --label expected --label captured ${expected_here} ${captured_utf8}
      OUTPUT_VARIABLE difference)
    string(APPEND failures "${difference}")
  endif()
  string(APPEND failures "captured bytes (GBK) kept in ${captured}\n")
endif()

if(failures)
  # Printed as it is (no reflowing), then the short verdict.
  message("${failures}")
  message(FATAL_ERROR "debug output check failed")
endif()
message(STATUS "debug output of ${PROGRAM} matches ${EXPECTED}")
