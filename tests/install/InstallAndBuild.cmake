# cmake -DBUILD_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DPKG_CONFIG=... -DOBJDUMP=... -DNM=...
#       -DGENERATOR=... -DVERSION=... -DLIBDIR=... -DCLIENT_SOURCE=... -DCONSUMER_DIR=...
#       [-DEMULATOR=wine -DTOOLCHAIN_FILE=... -DPOINTER_SIZE=4|8] -P InstallAndBuild.cmake
# Installs the build into WORK_DIR/prefix, checks what landed there, and builds and runs a C
# client through pkg-config and one through find_package. With EMULATOR (the Windows build) the
# clients are cross-built against the installed import library and run under Wine from the
# installed bin folder, beside the DLL.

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
set(bin ${prefix}/bin)
if(EMULATOR)
  set(library ${bin}/PJ_DidoRedoDave.dll)
  set(testkeys ${prefix}/testkeys)
  set(platform_files ${lib}/libPJ_DidoRedoDave.dll.a ${prefix}/README.txt ${prefix}/LICENSE.txt
    ${prefix}/NOTICE.txt ${prefix}/docs/integrating.md ${prefix}/docs/CHANGELOG.md
    ${bin}/REVuz.dll ${bin}/VIRovozoDozazer.dll ${testkeys}/softskf.dll ${testkeys}/softhd.dll
    ${testkeys}/softcsp.dll)
  set(soft_drivers softskf.dll softhd.dll softcsp.dll)
  set(sealkey ${bin}/sealkey.exe)
  set(softkey ${bin}/softkey.exe)
else()
  set(library ${lib}/libPJ_DidoRedoDave.so.${VERSION})
  set(testkeys ${lib}/PJ_DidoRedoDave/testkeys)
  # The companions: versioned SONAMEs, and the plain name the library loads them by.
  set(platform_files ${lib}/libPJ_DidoRedoDave.so.${major} ${lib}/libPJ_DidoRedoDave.so
    ${lib}/libREVuz.so ${lib}/libREVuz.so.${major} ${lib}/libVIRovozoDozazer.so
    ${lib}/libVIRovozoDozazer.so.${major} ${testkeys}/libsoftskf.so ${testkeys}/libsofthd.so
    ${testkeys}/libsoftcsp.so ${prefix}/share/man/man1/sealkey.1.gz ${prefix}/share/man/man1/softkey.1.gz
    ${prefix}/share/bash-completion/completions/sealkey ${prefix}/share/bash-completion/completions/softkey
    ${prefix}/share/doc/PJ_DidoRedoDave/LICENSE ${prefix}/share/doc/PJ_DidoRedoDave/NOTICE
    ${prefix}/share/doc/PJ_DidoRedoDave/CHANGELOG.md)
  set(soft_drivers libsoftskf.so libsofthd.so libsoftcsp.so)
  set(sealkey ${bin}/sealkey)
  set(softkey ${bin}/softkey)
endif()
foreach(file ${library} ${platform_files} ${sealkey} ${softkey}
    ${prefix}/include/PJ_DidoRedoDave.h
    ${lib}/pkgconfig/PJ_DidoRedoDave.pc
    ${lib}/cmake/PJ_DidoRedoDave/PJ_DidoRedoDaveConfig.cmake
    ${lib}/cmake/PJ_DidoRedoDave/PJ_DidoRedoDaveConfigVersion.cmake)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The test keys keep to their own folder: no soft driver beside the library or the programs.
foreach(driver ${soft_drivers})
  if(EXISTS ${lib}/${driver} OR EXISTS ${bin}/${driver})
    message(FATAL_ERROR "the soft driver ${driver} is installed outside ${testkeys}")
  endif()
endforeach()
if(NOT EMULATOR)
  foreach(companion REVuz VIRovozoDozazer)
    run(readelf -d ${lib}/lib${companion}.so)
    if(NOT run_output MATCHES "Library soname: \\[lib${companion}\\.so\\.${major}\\]")
      message(FATAL_ERROR "lib${companion}.so has no versioned SONAME:\n${run_output}")
    endif()
  endforeach()
endif()

# Stripped, with the debug information beside: the library and a program.
foreach(binary ${library} ${sealkey})
  run(${OBJDUMP} -h ${binary})
  if(run_output MATCHES "\\.debug_info" OR NOT run_output MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${binary} is not stripped and linked to its debug file:\n${run_output}")
  endif()
  run(${OBJDUMP} -h ${binary}.debug)
  if(NOT run_output MATCHES "\\.debug_info")
    message(FATAL_ERROR "${binary}.debug holds no debug information")
  endif()
endforeach()

# The installed library still exports its twenty names and nothing else of the core.
if(EMULATOR)
  run(${OBJDUMP} -p ${library})
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [A-Za-z_]+" exported "${run_output}")
else()
  run(${OBJDUMP} -T ${library})
  string(REGEX MATCHALL "[ \t]\\.text[^\n]*[ \t](PJ_|ZR_)?[A-Za-z]+\n" exported "${run_output}")
endif()
list(LENGTH exported exported_count)
if(NOT exported_count EQUAL 20)
  message(FATAL_ERROR "the installed library exports ${exported_count} functions, not 20:\n${run_output}")
endif()
if(EMULATOR)
  # The import library: the names a client compiled against the header asks for, decorated
  # stdcall names on x86, the plain names on x64 (one convention, no decoration).
  run(${NM} ${lib}/libPJ_DidoRedoDave.dll.a)
  if(POINTER_SIZE EQUAL 8)
    set(symbols InitialSession GetSealInfo RawSignData ZR_VerifyUserPin)
  else()
    set(symbols _InitialSession@4 _GetSealInfo@20 _RawSignData@20 _ZR_VerifyUserPin@8)
  endif()
  foreach(symbol ${symbols})
    if(NOT run_output MATCHES " T ${symbol}\n")
      message(FATAL_ERROR "the import library lacks ${symbol}")
    endif()
  endforeach()
endif()

set(version_definitions)
string(REPLACE "." ";" numbers "${VERSION}")
foreach(part MAJOR MINOR PATCH)
  list(LENGTH version_definitions index)
  list(GET numbers ${index} number)
  list(APPEND version_definitions -DPJ_EXPECTED_VERSION_${part}=${number})
endforeach()

# Runs a client built against the installed package: natively where it was built (the library
# found by its run path), under Wine from the installed bin folder.
function(run_client program what)
  if(EMULATOR)
    get_filename_component(name ${program} NAME)
    file(COPY ${program} DESTINATION ${bin})
    run(${EMULATOR} ${bin}/${name})
  else()
    run(${program})
  endif()
  if(NOT run_output MATCHES "every export answered as its header says")
    message(FATAL_ERROR "the ${what} client said:\n${run_output}")
  endif()
endfunction()

# pkg-config, from the installed .pc alone.
set(ENV{PKG_CONFIG_PATH} ${lib}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${lib}/pkgconfig)
run(${PKG_CONFIG} --modversion PJ_DidoRedoDave)
string(STRIP "${run_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config says version ${pc_version}, not ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags --libs PJ_DidoRedoDave)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
if(EMULATOR)
  set(client ${WORK_DIR}/pkgconfig_client.exe)
  set(link_extra "")
else()
  set(client ${WORK_DIR}/pkgconfig_client)
  set(link_extra -Wl,-rpath,${lib})
endif()
run(${C_COMPILER} -std=c99 -Wall -Werror ${version_definitions} ${CLIENT_SOURCE} ${flags} ${link_extra} -o ${client})
run_client(${client} pkg-config)

# find_package, from a project of its own.
set(consumer_args -DCMAKE_C_COMPILER=${C_COMPILER} -DCLIENT_SOURCE=${CLIENT_SOURCE})
if(EMULATOR)
  # A cross build searches packages under its root only; name the package's folder itself.
  list(APPEND consumer_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}
    -DPJ_DidoRedoDave_DIR=${lib}/cmake/PJ_DidoRedoDave)
  set(consumer ${WORK_DIR}/consumer/consumer.exe)
else()
  list(APPEND consumer_args -DCMAKE_PREFIX_PATH=${prefix})
  set(consumer ${WORK_DIR}/consumer/consumer)
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G "${GENERATOR}" ${consumer_args})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run_client(${consumer} find_package)

# The installed tools find the installed library: sealkey's demo runs its whole flow from there.
if(EMULATOR)
  run(${EMULATOR} ${sealkey} demo --dir Z:${WORK_DIR}/demo)
else()
  run(${sealkey} demo --dir ${WORK_DIR}/demo)
endif()
if(NOT EXISTS ${WORK_DIR}/demo/out/seal-1.gif)
  message(FATAL_ERROR "the installed sealkey's demo read back no seal:\n${run_output}")
endif()
if(EMULATOR)
  run(${EMULATOR} ${softkey} --store Z:${WORK_DIR}/demo/store list)
else()
  run(${softkey} --store ${WORK_DIR}/demo/store list)
endif()

message("installed package: pkg-config and find_package clients ran")
