# Included by the install rules with PJ_FILE (an installed binary), PJ_OBJCOPY, PJ_OBJDUMP and
# PJ_STRIP set: keeps the debug information in ${PJ_FILE}.debug, strips the file and links it to
# that file. A file already linked (an install repeated over an up-to-date file) is left alone,
# so its .debug file is never replaced by an empty one.
if(NOT EXISTS "${PJ_FILE}")
  message(FATAL_ERROR "SplitDebug: ${PJ_FILE} is not installed")
endif()
execute_process(COMMAND "${PJ_OBJDUMP}" -h "${PJ_FILE}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "SplitDebug: ${PJ_OBJDUMP} -h ${PJ_FILE} failed")
endif()
if(sections MATCHES "\\.gnu_debuglink")
  return()
endif()
get_filename_component(folder "${PJ_FILE}" DIRECTORY)
get_filename_component(name "${PJ_FILE}" NAME)
foreach(step
    "${PJ_OBJCOPY};--only-keep-debug;${name};${name}.debug"
    "${PJ_STRIP};--strip-debug;--strip-unneeded;${name}"
    "${PJ_OBJCOPY};--add-gnu-debuglink=${name}.debug;${name}")
  execute_process(COMMAND ${step} WORKING_DIRECTORY "${folder}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "SplitDebug: '${step}' failed on ${PJ_FILE}")
  endif()
endforeach()
message(STATUS "Split debug: ${PJ_FILE}.debug")
