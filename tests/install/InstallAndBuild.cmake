# cmake -DBUILD_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DPKG_CONFIG=... -DOBJDUMP=...
#       -DGENERATOR=... -DVERSION=... -DLIBDIR=... -DCLIENT_SOURCE=... -DCONSUMER_DIR=...
#       -P InstallAndBuild.cmake
# Installs the build into WORK_DIR/prefix, checks what landed there, and builds and runs a C
# client through pkg-config and one through find_package.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "'${command}' failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(lib ${prefix}/${LIBDIR})
foreach(file
    ${lib}/libPJ_DidoRedoDave.so.${VERSION}
    ${lib}/libPJ_DidoRedoDave.so.${major}
    ${lib}/libPJ_DidoRedoDave.so
    ${prefix}/include/PJ_DidoRedoDave.h
    ${lib}/pkgconfig/PJ_DidoRedoDave.pc
    ${lib}/cmake/PJ_DidoRedoDave/PJ_DidoRedoDaveConfig.cmake
    ${lib}/cmake/PJ_DidoRedoDave/PJ_DidoRedoDaveConfigVersion.cmake
    ${lib}/libREVuz.so ${lib}/libVIRovozoDozazer.so
    ${lib}/libsoftskf.so ${lib}/libsofthd.so ${lib}/libsoftcsp.so
    ${prefix}/bin/sealkey ${prefix}/bin/softkey)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Stripped, with the debug information beside: the library and a program.
foreach(binary ${lib}/libPJ_DidoRedoDave.so.${VERSION} ${prefix}/bin/sealkey)
  run(${OBJDUMP} -h ${binary})
  if(run_output MATCHES "\\.debug_info" OR NOT run_output MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${binary} is not stripped and linked to its debug file:\n${run_output}")
  endif()
  run(${OBJDUMP} -h ${binary}.debug)
  if(NOT run_output MATCHES "\\.debug_info")
    message(FATAL_ERROR "${binary}.debug holds no debug information")
  endif()
endforeach()
# The library still exports its twenty names and nothing else of the core.
run(${OBJDUMP} -T ${lib}/libPJ_DidoRedoDave.so.${VERSION})
string(REGEX MATCHALL "[ \t]\\.text[^\n]*[ \t](PJ_|ZR_)?[A-Za-z]+\n" exported "${run_output}")
list(LENGTH exported exported_count)
if(NOT exported_count EQUAL 20)
  message(FATAL_ERROR "the installed library exports ${exported_count} functions, not 20:\n${run_output}")
endif()

set(version_definitions)
foreach(part MAJOR MINOR PATCH)
  list(LENGTH version_definitions index)
  string(REPLACE "." ";" numbers "${VERSION}")
  list(GET numbers ${index} number)
  list(APPEND version_definitions -DPJ_EXPECTED_VERSION_${part}=${number})
endforeach()

# pkg-config, from the installed .pc alone.
set(ENV{PKG_CONFIG_PATH} ${lib}/pkgconfig)
run(${PKG_CONFIG} --modversion PJ_DidoRedoDave)
string(STRIP "${run_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config says version ${pc_version}, not ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags --libs PJ_DidoRedoDave)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c99 -Wall -Werror ${version_definitions} ${CLIENT_SOURCE} ${flags}
    -Wl,-rpath,${lib} -o ${WORK_DIR}/pkgconfig_client)
run(${WORK_DIR}/pkgconfig_client)
if(NOT run_output MATCHES "every export answered as its header says")
  message(FATAL_ERROR "the pkg-config client said:\n${run_output}")
endif()

# find_package, from a project of its own.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G "${GENERATOR}"
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DCLIENT_SOURCE=${CLIENT_SOURCE})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
if(NOT run_output MATCHES "every export answered as its header says")
  message(FATAL_ERROR "the find_package client said:\n${run_output}")
endif()

# The installed tools find the installed library: sealkey's demo runs its whole flow from there.
run(${prefix}/bin/sealkey demo --dir ${WORK_DIR}/demo)
if(NOT EXISTS ${WORK_DIR}/demo/out/seal-1.gif)
  message(FATAL_ERROR "the installed sealkey's demo read back no seal:\n${run_output}")
endif()
run(${prefix}/bin/softkey --store ${WORK_DIR}/demo/store list)

message("installed package: pkg-config and find_package clients ran")
