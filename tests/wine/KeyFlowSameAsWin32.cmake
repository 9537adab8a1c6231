# cmake -DEMULATOR=wine -DKEY_DIR=<sealkey demo folder> -DWIN32_BIN=<32-bit build's bin>
#       -DWIN64_BIN=<this build's bin> -DWORK_DIR=<folder> -DPROVIDER=<provider name>
#       -P KeyFlowSameAsWin32.cmake
#
# The client flow and the management view on one soft key of each family, run once with the
# 32-bit build's sealkey, product, companions and soft drivers and once with the 64-bit build's,
# both in the 64-bit prefix (a 32-bit client on 64-bit Windows beside a 64-bit one), each on a
# copy of the same key: every command's exit code, standard output and written files must be the
# same bytes. Only SM2 signatures differ from run to run (a random k), so those are checked for
# their length and verification, which sealkey reports, not compared.
# Without a 32-bit build (bin/sealkey.exe under WIN32_BIN) the comparison cannot run: the script
# says "skipped: no 32-bit build", which the test takes as a skip.
cmake_minimum_required(VERSION 3.20)

foreach(var EMULATOR KEY_DIR WIN32_BIN WIN64_BIN WORK_DIR PROVIDER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "KeyFlowSameAsWin32.cmake: ${var} is not set")
  endif()
endforeach()

# The programs of one architecture, under the names the product and the demo give them.
set(programs
  "PJ_DidoRedoDave.dll=PJ_DidoRedoDave.dll" "REVuz.dll=REVuz.dll" "VIRovozoDozazer.dll=VIRovozoDozazer.dll"
  "sealkey.exe=sealkey.exe" "softskf.dll=SKF_APP.dll" "softhd.dll=HD_HardAPI.dll" "softcsp.dll=softcsp.dll")
foreach(entry ${programs})
  string(REGEX REPLACE "=.*" "" built "${entry}")
  if(NOT EXISTS "${WIN32_BIN}/${built}")
    message(STATUS "skipped: no 32-bit build (${WIN32_BIN}/${built} is missing; build the win32 preset first)")
    return()
  endif()
endforeach()
if(NOT EXISTS "${KEY_DIR}/store" OR NOT EXISTS "${KEY_DIR}/filestore" OR NOT EXISTS "${KEY_DIR}/pin.txt")
  message(FATAL_ERROR "${KEY_DIR} holds no demo key")
endif()

function(windows_path var path)
  string(REPLACE "/" "\\" path "Z:${path}")
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(arches x86 x64)
set(bin_x86 "${WIN32_BIN}")
set(bin_x64 "${WIN64_BIN}")
foreach(arch ${arches})
  file(MAKE_DIRECTORY "${WORK_DIR}/${arch}/bin")
  foreach(entry ${programs})
    string(REGEX REPLACE "=.*" "" built "${entry}")
    string(REGEX REPLACE ".*=" "" named "${entry}")
    file(COPY_FILE "${bin_${arch}}/${built}" "${WORK_DIR}/${arch}/bin/${named}")
  endforeach()
endforeach()

# The provider of the 32-bit programs, in the registry view they read (the prefix registered the
# 64-bit one in the 64-bit view).
windows_path(provider_x86 "${WORK_DIR}/x86/bin/softcsp.dll")
set(provider_key "HKLM\\Software\\Microsoft\\Cryptography\\Defaults\\Provider\\${PROVIDER}")
foreach(value "/v;Image Path;/t;REG_SZ;/d;${provider_x86}" "/v;Type;/t;REG_DWORD;/d;1")
  execute_process(COMMAND ${EMULATOR} reg add "${provider_key}" ${value} /reg:32 /f
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "registering the 32-bit provider failed (${rc})")
  endif()
endforeach()

# Each case: a name, the key's store (skf or file), then sealkey's arguments (split at commas). Files a command
# writes land in its own folder and are compared as well.
set(cases
  "info|skf|info"
  "info_json|skf|--json,info"
  "seals|skf|seals"
  "seals_pj|skf|--exports,PJ,seals"
  "seals_zr|skf|--exports,ZR,seals"
  "seal_files|skf|seal,1,--picture,p1.gif,--record,r1.bin"
  "seal_3|skf|seal,3,--picture,p3.gif,--record,r3.bin"
  "cert|skf|cert,--out,c.der"
  "verify_pin|skf|verify-pin,--pin-file,@KEY@/pin.txt"
  "sign_sm2|skf|sign,--in,@KEY@/document.txt,--out,-,--verify,--pin-file,@KEY@/pin.txt"
  "status|skf|--json,status"
  "file_info|file|info"
  "file_seals|file|seals"
  "file_seal_files|file|seal,2,--picture,p2.gif,--record,r2.bin"
  "file_cert|file|cert,--out,c.pem,--pem"
  "file_verify_pin|file|verify-pin,--pin-file,@KEY@/file-pin.txt"
  "file_sign_rsa|file|sign,--in,@KEY@/document.txt,--out,s.sig,--through-provider,--verify,--pin-file,@KEY@/file-pin.txt"
  "file_status|file|--json,status")

windows_path(seen_key "${KEY_DIR}")
set(failures "")
set(compared 0)
foreach(case ${cases})
  string(REPLACE "," ";" case "${case}")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 store)
  list(SUBLIST fields 2 -1 arguments)
  string(REPLACE "@KEY@" "${seen_key}" arguments "${arguments}")
  foreach(arch ${arches})
    set(run "${WORK_DIR}/${arch}/${name}")
    file(MAKE_DIRECTORY "${run}/out" "${run}/tmp")
    if(store STREQUAL "skf")
      file(COPY "${KEY_DIR}/store/" DESTINATION "${run}/store")
    else()
      file(COPY "${KEY_DIR}/filestore/" DESTINATION "${run}/store")
    endif()
    windows_path(seen_store "${run}/store")
    windows_path(seen_tmp "${run}/tmp")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
        "SOFTKEY_STORE=${seen_store}" "SOFTKEY_STORE_SKF_APP=${seen_store}" "SOFTKEY_STORE_GEA=${seen_store}"
        "TMP=${seen_tmp}" "TEMP=${seen_tmp}"
        ${EMULATOR} "${WORK_DIR}/${arch}/bin/sealkey.exe" --charset gbk ${arguments}
      WORKING_DIRECTORY "${run}/out"
      RESULT_VARIABLE exit_${arch}
      OUTPUT_FILE "${run}/stdout.txt"
      ERROR_FILE "${run}/stderr.txt")
    # The folders of the two runs are the one text they may not share (the signature written to
    # standard output is bytes, left as they are).
    if(NOT name STREQUAL "sign_sm2")
      windows_path(seen_root "${WORK_DIR}/${arch}")
      file(READ "${run}/stdout.txt" text)
      string(REPLACE "${seen_root}" "<root>" text "${text}")
      file(WRITE "${run}/stdout.txt" "${text}")
    endif()
  endforeach()
  set(x86 "${WORK_DIR}/x86/${name}")
  set(x64 "${WORK_DIR}/x64/${name}")
  if(NOT exit_x86 EQUAL 0 OR NOT exit_x64 EQUAL 0)
    file(READ "${x86}/stderr.txt" err86)
    file(READ "${x64}/stderr.txt" err64)
    string(APPEND failures "${name}: exit codes ${exit_x86} (x86) and ${exit_x64} (x64), both must be 0\n${err86}${err64}\n")
    continue()
  endif()
  if(name STREQUAL "sign_sm2")
    # The SM2 signature itself differs run to run: standard output is its bytes, then nothing.
    foreach(arch x86 x64)
      file(SIZE "${WORK_DIR}/${arch}/${name}/stdout.txt" size)
      file(READ "${WORK_DIR}/${arch}/${name}/stderr.txt" err)
      if(NOT size EQUAL 128 OR NOT err MATCHES "verified: SM2")
        string(APPEND failures "${name} (${arch}): ${size} signature bytes, stderr:\n${err}\n")
      endif()
    endforeach()
    math(EXPR compared "${compared} + 1")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${x86}/stdout.txt" "${x64}/stdout.txt"
    RESULT_VARIABLE differs)
  if(differs)
    file(READ "${x86}/stdout.txt" out86)
    file(READ "${x64}/stdout.txt" out64)
    string(APPEND failures "${name}: standard output differs\n--- x86\n${out86}\n--- x64\n${out64}\n")
  endif()
  file(GLOB_RECURSE written86 RELATIVE "${x86}/out" "${x86}/out/*")
  file(GLOB_RECURSE written64 RELATIVE "${x64}/out" "${x64}/out/*")
  list(SORT written86)
  list(SORT written64)
  if(NOT written86 STREQUAL written64)
    string(APPEND failures "${name}: files written differ: '${written86}' (x86), '${written64}' (x64)\n")
  else()
    foreach(file ${written86})
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${x86}/out/${file}" "${x64}/out/${file}"
        RESULT_VARIABLE differs)
      if(differs)
        string(APPEND failures "${name}: ${file} differs\n")
      endif()
    endforeach()
  endif()
  # What the run left in the key's store is the same too (a PIN try counted, nothing else).
  file(GLOB_RECURSE stored86 RELATIVE "${x86}/store" "${x86}/store/*")
  foreach(file ${stored86})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${x86}/store/${file}" "${x64}/store/${file}"
      RESULT_VARIABLE differs)
    if(differs)
      string(APPEND failures "${name}: the store's ${file} differs after the runs\n")
    endif()
  endforeach()
  math(EXPR compared "${compared} + 1")
endforeach()

if(failures)
  message("${failures}")
  message(FATAL_ERROR "the 32-bit and the 64-bit builds answer differently")
endif()
message(STATUS "the 32-bit and the 64-bit builds answer the same in ${compared} cases")
