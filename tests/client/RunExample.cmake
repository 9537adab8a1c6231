# cmake -DEXAMPLE=... -DKEY_DIR=... -DWORK_DIR=... [-DEMULATOR=wine] -P RunExample.cmake
# Runs the integrator's example on a copy of the demo's soft SKF key, the PIN on its standard
# input, and checks what it says. Under Wine the example runs from a folder holding the demo's
# libraries, where the library finds the soft driver as SKF_APP.dll.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/store" "${WORK_DIR}/tmp")
file(COPY "${KEY_DIR}/store/" DESTINATION "${WORK_DIR}/store")

if(EMULATOR)
  file(MAKE_DIRECTORY "${WORK_DIR}/bin")
  file(GLOB libraries "${KEY_DIR}/bin/*.dll")
  file(COPY ${libraries} ${EXAMPLE} DESTINATION "${WORK_DIR}/bin")
  get_filename_component(name "${EXAMPLE}" NAME)
  set(program ${EMULATOR} "${WORK_DIR}/bin/${name}")
  set(seen "Z:${WORK_DIR}")
  set(env "TMP=${seen}/tmp" "TEMP=${seen}/tmp")
else()
  set(program "${EXAMPLE}")
  set(seen "${WORK_DIR}")
  set(env "LD_LIBRARY_PATH=${KEY_DIR}/bin" "PJ_PROGRAM_FILES=${KEY_DIR}/programfiles" "TMPDIR=${WORK_DIR}/tmp")
endif()
list(APPEND env "SOFTKEY_STORE=${seen}/store" "SOFTKEY_STORE_SKF_APP=${seen}/store" "SOFTKEY_STORE_GEA=${seen}/store")

execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${program}
  WORKING_DIRECTORY "${WORK_DIR}"
  INPUT_FILE "${KEY_DIR}/pin.txt"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example exited with ${rc}:\n${out}\n${err}")
endif()
foreach(expected
    "seals: 3\r?\n"
    "seal 1: 25\\.39 x 25\\.40 mm, picture [0-9]+ bytes \\(GIF8[79]a\\)"
    "seal 2: 33\\.86 x 33\\.86 mm, picture [0-9]+ bytes \\(GIF8[79]a\\)"
    "seal 3: 52\\.91 x 26\\.45 mm, picture [0-9]+ bytes \\(GIF8[79]a\\)"
    "serial: SKDEMO[0-9]+\r?\n"
    "certificate: [1-9][0-9]* bytes"
    "signature: 128 bytes")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the example's output lacks '${expected}':\n${out}\n${err}")
  endif()
endforeach()
message("${out}")
