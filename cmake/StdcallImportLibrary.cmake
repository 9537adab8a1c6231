# cmake -DDLL=... -DDEF_FILE=... -DNM=... -DDLLTOOL=... -DDECORATED_DEF=... -DIMPORT_LIBRARY=...
#   -P StdcallImportLibrary.cmake
#
# Writes the import library of a DLL whose stdcall exports carry plain names: each name of the
# .def file is given the decoration the compiler gave its definition (_Name@N, read from the
# DLL's own symbol table), and dlltool --kill-at makes an import library whose decorated symbols
# import the plain names. Ordinals stay those of the .def file.

foreach(var DLL DEF_FILE NM DLLTOOL DECORATED_DEF IMPORT_LIBRARY)
  if(NOT ${var})
    message(FATAL_ERROR "StdcallImportLibrary.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${DLL} failed (${rc})")
endif()

file(STRINGS ${DEF_FILE} def_lines)
set(text "")
set(count 0)
foreach(line ${def_lines})
  if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)")
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    # The definition's symbol, "<address> T _Name@N".
    if(NOT symbols MATCHES "[ \t][Tt][ \t]+_${name}@([0-9]+)\n")
      message(FATAL_ERROR "${DLL} holds no stdcall definition of ${name}: is it built with symbols?")
    endif()
    string(APPEND text "    ${name}@${CMAKE_MATCH_1} @${ordinal}\n")
    math(EXPR count "${count} + 1")
  elseif(line MATCHES "^LIBRARY[ \t]+(.+)$")
    set(dll_name ${CMAKE_MATCH_1})
  endif()
endforeach()
if(count EQUAL 0 OR NOT dll_name)
  message(FATAL_ERROR "${DEF_FILE} names no library or no export")
endif()

file(WRITE ${DECORATED_DEF} "LIBRARY ${dll_name}\nEXPORTS\n${text}")
execute_process(
  COMMAND ${DLLTOOL} --kill-at --input-def ${DECORATED_DEF} --dllname ${dll_name}
          --output-lib ${IMPORT_LIBRARY}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed (${rc}) on ${DECORATED_DEF}")
endif()
