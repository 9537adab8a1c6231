# Included by the install rules with PJ_FILE (an installed binary), PJ_DEBUG_FILE (its debug
# information, kept in the build tree by the pj_debug_files target), PJ_STRIP, PJ_OBJCOPY and
# PJ_OBJDUMP set: strips the installed file and links it to its debug file by name and checksum
# (.gnu_debuglink; the debug file is installed beside it by the symbols component). A file
# already linked (an install repeated over an up-to-date file) is left alone.
#
# Debian packages (cpack -G DEB) separate the debug information themselves, as Debian does: the
# CPack project file sets PJ_PACKAGE_SEPARATES_DEBUG in the environment and the file is installed
# as built.
if("$ENV{PJ_PACKAGE_SEPARATES_DEBUG}")
  return()
endif()
if(NOT EXISTS "${PJ_FILE}")
  message(FATAL_ERROR "SplitDebug: ${PJ_FILE} is not installed")
endif()
if(NOT EXISTS "${PJ_DEBUG_FILE}")
  message(FATAL_ERROR "SplitDebug: ${PJ_DEBUG_FILE} is missing (build the target pj_debug_files)")
endif()
execute_process(COMMAND "${PJ_OBJDUMP}" -h "${PJ_FILE}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "SplitDebug: ${PJ_OBJDUMP} -h ${PJ_FILE} failed")
endif()
if(sections MATCHES "\\.gnu_debuglink")
  return()
endif()
foreach(step
    "${PJ_STRIP};--strip-debug;--strip-unneeded;${PJ_FILE}"
    "${PJ_OBJCOPY};--add-gnu-debuglink=${PJ_DEBUG_FILE};${PJ_FILE}")
  execute_process(COMMAND ${step} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "SplitDebug: '${step}' failed on ${PJ_FILE}")
  endif()
endforeach()
