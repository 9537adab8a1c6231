# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCPACK=... -DVERSION=... -DARCH=win32|win64 -DWINDRES=...
#       -DOBJDUMP=... -DPRODUCT_NAME=... -DCOMPANY_NAME=... -DCOPYRIGHT=... -P WindowsZips.cmake
# Makes the Windows zips of the build tree with CPack, checks each one's listing against what it
# must hold (the runtime zip no .debug and no soft driver, the soft drivers only under
# testkeys/, the symbols zip only debug files, one for each binary of the others), unpacks them
# into one folder and reads every DLL's and EXE's version resource back.
cmake_policy(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "'${command}' failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
run(${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package)

set(top PJ_DidoRedoDave-${VERSION}-${ARCH})
set(runtime_expected bin/PJ_DidoRedoDave.dll bin/PJ_DidoRedoDave_pkcs11.dll bin/REVuz.dll bin/VIRovozoDozazer.dll
  README.txt LICENSE.txt NOTICE.txt)
set(sdk_required include/PJ_DidoRedoDave.h include/PJ_DidoRedoDave_pkcs11.h docs/pkcs11.md lib/libPJ_DidoRedoDave.dll.a lib/pkgconfig/PJ_DidoRedoDave.pc
  lib/cmake/PJ_DidoRedoDave/PJ_DidoRedoDaveConfig.cmake docs/integrating.md docs/CHANGELOG.md
  bin/sealkey.exe bin/softkey.exe testkeys/softskf.dll testkeys/softhd.dll testkeys/softcsp.dll
  LICENSE.txt NOTICE.txt)
set(soft_drivers softskf.dll softhd.dll softcsp.dll)

# The files of one zip, relative to its top folder (which must be ${top}).
function(zip_files out component)
  set(zip ${WORK_DIR}/package/${top}-${component}.zip)
  if(NOT EXISTS ${zip})
    file(GLOB made ${WORK_DIR}/package/*)
    message(FATAL_ERROR "no ${zip}; CPack made: ${made}")
  endif()
  run(${CMAKE_COMMAND} -E tar tf ${zip})
  string(REPLACE "\n" ";" entries "${run_output}")
  set(files "")
  foreach(entry ${entries})
    if(entry STREQUAL "" OR entry MATCHES "/$")
      continue()
    endif()
    if(NOT entry MATCHES "^${top}/(.+)$")
      message(FATAL_ERROR "${zip}: ${entry} is outside the folder ${top}/")
    endif()
    list(APPEND files ${CMAKE_MATCH_1})
  endforeach()
  file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK_DIR}/unpacked)
  set(${out} ${files} PARENT_SCOPE)
  list(JOIN files "\n  " listing)
  message("${top}-${component}.zip:\n  ${listing}")
endfunction()

zip_files(runtime runtime)
zip_files(sdk sdk)
zip_files(symbols symbols)

# The runtime zip: exactly what a client application ships.
set(runtime_sorted ${runtime})
list(SORT runtime_sorted)
set(expected_sorted ${runtime_expected})
list(SORT expected_sorted)
if(NOT runtime_sorted STREQUAL expected_sorted)
  message(FATAL_ERROR "the runtime zip holds ${runtime_sorted}, not ${expected_sorted}")
endif()
foreach(file ${sdk_required})
  if(NOT file IN_LIST sdk)
    message(FATAL_ERROR "the SDK zip lacks ${file}")
  endif()
endforeach()
set(binaries "")
foreach(file ${runtime} ${sdk})
  if(file MATCHES "\\.debug$")
    message(FATAL_ERROR "${file}: debug information outside the symbols zip")
  endif()
  get_filename_component(name ${file} NAME)
  if(name IN_LIST soft_drivers AND NOT file MATCHES "^testkeys/")
    message(FATAL_ERROR "${file}: a soft driver outside testkeys/")
  endif()
  if(file MATCHES "\\.(dll|exe)$")
    list(APPEND binaries ${file})
  endif()
endforeach()
# The symbols zip: one debug file for each binary, beside where the binary goes, and nothing else.
set(debug_expected "")
foreach(binary ${binaries})
  list(APPEND debug_expected ${binary}.debug)
endforeach()
list(SORT debug_expected)
set(symbols_sorted ${symbols})
list(SORT symbols_sorted)
if(NOT symbols_sorted STREQUAL debug_expected)
  message(FATAL_ERROR "the symbols zip holds ${symbols_sorted}, not ${debug_expected}")
endif()

# Every binary: stripped, linked to its debug file, and with the project's version resource.
foreach(binary ${binaries})
  set(path ${WORK_DIR}/unpacked/${top}/${binary})
  run(${OBJDUMP} -h ${path})
  if(run_output MATCHES "\\.debug_info" OR NOT run_output MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${binary} is not stripped and linked to its debug file")
  endif()
  run(${WINDRES} -i ${path} -O rc)
  set(resource "${run_output}")
  get_filename_component(name ${binary} NAME)
  string(REPLACE "." ", " numbers "${VERSION}")
  foreach(field
      "FILEVERSION ${numbers}, 0"
      "PRODUCTVERSION ${numbers}, 0"
      "VALUE \"FileVersion\", \"${VERSION}\""
      "VALUE \"ProductVersion\", \"${VERSION}\""
      "VALUE \"ProductName\", \"${PRODUCT_NAME}\""
      "VALUE \"CompanyName\", \"${COMPANY_NAME}\""
      "VALUE \"LegalCopyright\", \"${COPYRIGHT}\""
      "VALUE \"OriginalFilename\", \"${name}\"")
    string(FIND "${resource}" "${field}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${binary}: its version resource lacks ${field}:\n${resource}")
    endif()
  endforeach()
  if(NOT resource MATCHES "VALUE \"FileDescription\", \"[^\"]+\"")
    message(FATAL_ERROR "${binary}: its version resource has no description:\n${resource}")
  endif()
  # windres writes the type as a number: VFT_APP 1, VFT_DLL 2.
  if(name MATCHES "\\.exe$")
    set(type 0x1)
  else()
    set(type 0x2)
  endif()
  if(NOT resource MATCHES "FILETYPE ${type}")
    message(FATAL_ERROR "${binary}: its version resource is not of the type ${type}:\n${resource}")
  endif()
endforeach()
list(JOIN binaries ", " checked)
message("the Windows zips hold what they should; version resources read back from ${checked}")
