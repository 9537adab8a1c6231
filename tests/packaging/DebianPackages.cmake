# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCPACK=... -DLINTIAN=... -DPKG_CONFIG=... -DC_COMPILER=...
#       -DVERSION=... -DLIBDIR=... -DCLIENT_SOURCE=... -P DebianPackages.cmake
# Makes the Debian packages of the build tree with CPack, runs lintian on them (any error fails),
# checks what each holds, unpacks them into a scratch root (dpkg-deb -x: no maintainer script
# runs, nothing of the machine changes) and builds and runs the header's C client against the
# unpacked library through pkg-config.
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
file(MAKE_DIRECTORY ${WORK_DIR}/root)
run(${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package)

string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(release ${VERSION}-1)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(library_deb ${WORK_DIR}/package/libpj-didoredodave${major}_${release}_${arch}.deb)
set(dev_deb ${WORK_DIR}/package/libpj-didoredodave-dev_${release}_${arch}.deb)
set(tools_deb ${WORK_DIR}/package/pj-didoredodave-tools_${release}_${arch}.deb)
set(library_dbg ${WORK_DIR}/package/libpj-didoredodave${major}-dbgsym_${release}_${arch}.ddeb)
set(tools_dbg ${WORK_DIR}/package/pj-didoredodave-tools-dbgsym_${release}_${arch}.ddeb)
set(packages ${library_deb} ${dev_deb} ${tools_deb} ${library_dbg} ${tools_dbg})
foreach(package ${packages})
  if(NOT EXISTS ${package})
    file(GLOB made ${WORK_DIR}/package/*.*deb)
    message(FATAL_ERROR "no ${package}; CPack made: ${made}")
  endif()
endforeach()

# lintian: warnings are reported, an error fails.
execute_process(COMMAND ${LINTIAN} --tag-display-limit 0 ${packages}
  RESULT_VARIABLE lintian_rc OUTPUT_VARIABLE lintian_out ERROR_VARIABLE lintian_err)
message("lintian:\n${lintian_out}")
if(lintian_out MATCHES "(^|\n)E: " OR NOT lintian_rc EQUAL 0)
  message(FATAL_ERROR "lintian reports errors (${lintian_rc}):\n${lintian_out}\n${lintian_err}")
endif()

# What each package holds: its files by path, symbolic links as "path -> target".
function(package_files out package)
  run(dpkg-deb -c ${package})
  string(REGEX MATCHALL "\\./[^\n]*" entries "${run_output}")
  set(files "")
  foreach(entry ${entries})
    string(REGEX REPLACE "^\\./" "/" entry "${entry}")
    if(NOT entry MATCHES "/$")
      list(APPEND files "${entry}")
    endif()
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

set(lib /usr/${LIBDIR})
# package|file,file,...: each file (or link) the package must hold.
set(expectations
  "${library_deb}|${lib}/libPJ_DidoRedoDave.so.${VERSION},${lib}/libPJ_DidoRedoDave.so.${major} -> libPJ_DidoRedoDave.so.${VERSION},${lib}/libREVuz.so.${VERSION},${lib}/libREVuz.so -> libREVuz.so.${major},${lib}/libVIRovozoDozazer.so.${VERSION},/usr/share/doc/libpj-didoredodave${major}/copyright,/usr/share/doc/libpj-didoredodave${major}/changelog.Debian.gz"
  "${dev_deb}|/usr/include/PJ_DidoRedoDave.h,${lib}/libPJ_DidoRedoDave.so -> libPJ_DidoRedoDave.so.${major},${lib}/pkgconfig/PJ_DidoRedoDave.pc,${lib}/cmake/PJ_DidoRedoDave/PJ_DidoRedoDaveConfig.cmake,/usr/share/doc/libpj-didoredodave-dev/copyright"
  "${tools_deb}|/usr/bin/sealkey,/usr/bin/softkey,${lib}/PJ_DidoRedoDave/testkeys/libsoftskf.so,${lib}/PJ_DidoRedoDave/testkeys/libsofthd.so,${lib}/PJ_DidoRedoDave/testkeys/libsoftcsp.so,/usr/share/man/man1/sealkey.1.gz,/usr/share/man/man1/softkey.1.gz,/usr/share/bash-completion/completions/sealkey,/usr/share/bash-completion/completions/softkey,/usr/share/doc/pj-didoredodave-tools/copyright")
foreach(expectation ${expectations})
  string(REPLACE "|" ";" expectation "${expectation}")
  string(REPLACE "," ";" expectation "${expectation}")
  list(POP_FRONT expectation package)
  package_files(files ${package})
  foreach(wanted ${expectation})
    set(found FALSE)
    foreach(file ${files})
      string(FIND "${file}" "${wanted}" at)
      if(at EQUAL 0)
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      list(JOIN files "\n  " listing)
      message(FATAL_ERROR "${package} lacks ${wanted}; it holds:\n  ${listing}")
    endif()
  endforeach()
  foreach(file ${files})
    if(file MATCHES "\\.debug$")
      message(FATAL_ERROR "${package} holds debug information: ${file}")
    endif()
    if(file MATCHES "/libsoft(skf|hd|csp)\\.so" AND NOT file MATCHES "^${lib}/PJ_DidoRedoDave/testkeys/")
      message(FATAL_ERROR "${package} holds a soft driver outside the test keys' folder: ${file}")
    endif()
  endforeach()
endforeach()

# Unpacked into the scratch root, as dpkg would lay them out.
foreach(package ${library_deb} ${dev_deb} ${tools_deb} ${library_dbg} ${tools_dbg})
  run(dpkg-deb -x ${package} ${WORK_DIR}/root)
endforeach()
set(root ${WORK_DIR}/root)

# The debug packages hold each stripped binary's debug information by its build id.
foreach(binary ${lib}/libPJ_DidoRedoDave.so.${VERSION} ${lib}/libREVuz.so.${VERSION} /usr/bin/sealkey
    ${lib}/PJ_DidoRedoDave/testkeys/libsoftskf.so)
  run(readelf -n -S ${root}${binary})
  if(run_output MATCHES "\\.debug_info")
    message(FATAL_ERROR "${binary} is not stripped")
  endif()
  if(NOT run_output MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${binary} has no build id:\n${run_output}")
  endif()
  set(debug ${root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  if(NOT EXISTS ${debug})
    message(FATAL_ERROR "no debug information of ${binary} at ${debug}")
  endif()
  run(readelf -S ${debug})
  if(NOT run_output MATCHES "\\.debug_info")
    message(FATAL_ERROR "${debug} holds no debug information")
  endif()
endforeach()

# A client built from the unpacked development package alone, run against the unpacked library.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} ${root}${lib}/pkgconfig)
run(${PKG_CONFIG} --modversion PJ_DidoRedoDave)
string(STRIP "${run_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config says version ${pc_version}, not ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags --libs PJ_DidoRedoDave)
string(STRIP "${run_output}" flags)
if(NOT flags MATCHES "-I${root}/usr/" OR NOT flags MATCHES "-L${root}/usr/")
  message(FATAL_ERROR "pkg-config's flags point outside the unpacked packages: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
string(REPLACE "." ";" numbers "${VERSION}")
list(GET numbers 0 v_major)
list(GET numbers 1 v_minor)
list(GET numbers 2 v_patch)
run(${C_COMPILER} -std=c99 -Wall -Werror -DPJ_EXPECTED_VERSION_MAJOR=${v_major}
  -DPJ_EXPECTED_VERSION_MINOR=${v_minor} -DPJ_EXPECTED_VERSION_PATCH=${v_patch}
  ${CLIENT_SOURCE} ${flags} -Wl,-rpath,${root}${lib} -o ${WORK_DIR}/client)
run(${WORK_DIR}/client)
if(NOT run_output MATCHES "every export answered as its header says")
  message(FATAL_ERROR "the client said:\n${run_output}")
endif()
run(readelf -d ${WORK_DIR}/client)
if(NOT run_output MATCHES "Shared library: \\[libPJ_DidoRedoDave\\.so\\.${major}\\]")
  message(FATAL_ERROR "the client does not link the library's SONAME:\n${run_output}")
endif()

# The unpacked sealkey finds the unpacked library and test keys: its demo runs the whole flow.
run(${root}/usr/bin/sealkey demo --dir ${WORK_DIR}/demo)
if(NOT EXISTS ${WORK_DIR}/demo/out/seal-1.gif)
  message(FATAL_ERROR "the unpacked sealkey's demo read back no seal:\n${run_output}")
endif()

message("Debian packages: lintian clean, unpacked, a pkg-config client ran")
