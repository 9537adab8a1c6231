# What `cmake --install` puts where, in components, and the packages CPack makes of them.
#
# Natively (components library, dev, tools; Debian packages libpj-didoredodave1,
# libpj-didoredodave-dev, pj-didoredodave-tools):
#   lib/       libPJ_DidoRedoDave.so.1 (.so.1.0.0; the .so link is dev's), the companion
#              stand-ins with versioned SONAMEs (libREVuz.so.1, ...) and the plain names the
#              library loads them by
#   lib/PJ_DidoRedoDave/testkeys/
#              the soft drivers and the soft provider (tools): test keys, kept out of the
#              system's library folder
#   include/, lib/pkgconfig/, lib/cmake/PJ_DidoRedoDave/   the header, .pc and CMake package (dev)
#   bin/       sealkey, softkey; share/man/man1 their man pages (made from --help by help2man),
#              share/bash-completion/completions their completion (tools)
#   share/doc/PJ_DidoRedoDave/   LICENSE, NOTICE, CHANGELOG.md (library), integrating.md (dev)
#   the PKCS#11 module: lib/libPJ_DidoRedoDave_pkcs11.so.1 and share/p11-kit/modules/
#              pj-didoredodave.module (library); PJ_DidoRedoDave_pkcs11.h, its .pc file and
#              pkcs11.md (dev)
# Windows (components runtime, sdk, symbols: one zip each, all with the same top folder, so the
# zips unpacked in one place make one tree):
#   runtime    bin/ the product DLL and its companions; README.txt, LICENSE.txt, NOTICE.txt
#   sdk        include/, lib/ (import library, .pc, CMake package), docs/, bin/ sealkey.exe and
#              softkey.exe, testkeys/ the soft drivers and provider
#   symbols    <file>.debug of every binary, beside where the binary goes
#   the PKCS#11 module libPJ_DidoRedoDave_pkcs11.so.1 (library) with PJ_DidoRedoDave_pkcs11.h, its
#   .pc file (dev) and share/p11-kit/modules/pj-didoredodave.module (library); on Windows
#   PJ_DidoRedoDave_pkcs11.dll in bin/ (runtime)
#
# Installed binaries are stripped and linked to their debug file (the symbols component; natively
# beside each binary too) unless PJ_INSTALL_SPLIT_DEBUG is off. The build tree is untouched.

include(CMakePackageConfigHelpers)

option(PJ_INSTALL_SPLIT_DEBUG "Strip installed binaries, keeping their debug information in <file>.debug beside them" ON)

if(WIN32)
  set(pj_library_component runtime)
  set(pj_dev_component sdk)
  set(pj_tools_component sdk)
  set(pj_module_dir ${CMAKE_INSTALL_BINDIR})
  set(pj_doc_dir docs)
else()
  set(pj_library_component library)
  set(pj_dev_component dev)
  set(pj_tools_component tools)
  set(pj_module_dir ${CMAKE_INSTALL_LIBDIR})
  set(pj_doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()
set(pj_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/PJ_DidoRedoDave)

# The debug information of every installed binary, kept in the build tree (debug/<file>.debug)
# so that the symbols component installs it whichever component its binary belongs to.
add_custom_target(pj_debug_files ALL)
set(pj_debug_dir ${CMAKE_BINARY_DIR}/debug)

# pj_install_binary(<target> <destination> <component>)
# After the target's file is installed in <destination> by its own install rule: the file
# stripped and linked to its debug file, which the symbols component installs beside it.
function(pj_install_binary target destination component)
  if(NOT PJ_INSTALL_SPLIT_DEBUG)
    return()
  endif()
  set(debug ${pj_debug_dir}/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(OUTPUT ${pj_debug_dir}/${target}.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pj_debug_dir}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
    COMMAND ${CMAKE_COMMAND} -E touch ${pj_debug_dir}/${target}.stamp
    DEPENDS ${target}
    COMMENT "Debug information of ${target}"
    VERBATIM)
  add_custom_target(pj_debug_${target} DEPENDS ${pj_debug_dir}/${target}.stamp)
  add_dependencies(pj_debug_files pj_debug_${target})
  install(CODE "
    set(PJ_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
    set(PJ_DEBUG_FILE \"${debug}\")
    set(PJ_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(PJ_OBJDUMP \"${CMAKE_OBJDUMP}\")
    set(PJ_STRIP \"${CMAKE_STRIP}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake\")
  " COMPONENT ${component})
  install(FILES ${debug} DESTINATION ${destination} COMPONENT symbols)
endfunction()

# The library, with the header and the files find_package reads.
install(TARGETS PJ_DidoRedoDave EXPORT PJ_DidoRedoDaveTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${pj_library_component}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${pj_library_component}
    NAMELINK_COMPONENT ${pj_dev_component}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${pj_dev_component})
if(WIN32)
  pj_install_binary(PJ_DidoRedoDave ${CMAKE_INSTALL_BINDIR} ${pj_library_component})
else()
  pj_install_binary(PJ_DidoRedoDave ${CMAKE_INSTALL_LIBDIR} ${pj_library_component})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/PJ_DidoRedoDave.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT ${pj_dev_component})

install(EXPORT PJ_DidoRedoDaveTargets NAMESPACE PJ_DidoRedoDave:: DESTINATION ${pj_cmake_dir}
  COMPONENT ${pj_dev_component})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PJ_DidoRedoDaveConfig.cmake.in
  ${CMAKE_BINARY_DIR}/PJ_DidoRedoDaveConfig.cmake INSTALL_DESTINATION ${pj_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/PJ_DidoRedoDaveConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/PJ_DidoRedoDaveConfig.cmake ${CMAKE_BINARY_DIR}/PJ_DidoRedoDaveConfigVersion.cmake
  DESTINATION ${pj_cmake_dir} COMPONENT ${pj_dev_component})

# pkg-config, relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH PJ_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" PJ_PC_TO_PREFIX "${PJ_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/PJ_DidoRedoDave.pc.in ${CMAKE_BINARY_DIR}/PJ_DidoRedoDave.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/PJ_DidoRedoDave.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT ${pj_dev_component})

# The PKCS#11 module: the module, its header, a pkg-config file, the p11-kit module file and its
# guide natively; on Windows the DLL beside the product DLL.
if(TARGET PJ_DidoRedoDave_pkcs11 AND WIN32)
  # No import library: clients load the module by path and look up C_GetFunctionList.
  install(FILES $<TARGET_FILE:PJ_DidoRedoDave_pkcs11> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${pj_library_component})
  pj_install_binary(PJ_DidoRedoDave_pkcs11 ${CMAKE_INSTALL_BINDIR} ${pj_library_component})
  install(FILES ${PROJECT_SOURCE_DIR}/include/PJ_DidoRedoDave_pkcs11.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT ${pj_dev_component})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/pkcs11.md DESTINATION ${pj_doc_dir} COMPONENT ${pj_dev_component})
elseif(TARGET PJ_DidoRedoDave_pkcs11)
  install(TARGETS PJ_DidoRedoDave_pkcs11 EXPORT PJ_DidoRedoDaveTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${pj_library_component}
      NAMELINK_COMPONENT ${pj_dev_component})
  pj_install_binary(PJ_DidoRedoDave_pkcs11 ${CMAKE_INSTALL_LIBDIR} ${pj_library_component})
  install(FILES ${PROJECT_SOURCE_DIR}/include/PJ_DidoRedoDave_pkcs11.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT ${pj_dev_component})
  # p11-kit looks in <datadir>/p11-kit/modules (with the prefix /usr, its own folder).
  install(CODE "
    set(pj_module \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libPJ_DidoRedoDave_pkcs11.so.${PROJECT_VERSION_MAJOR}\")
    file(READ \"${PROJECT_SOURCE_DIR}/pkcs11/pj-didoredodave.module.in\" pj_text)
    string(REPLACE \"@PJ_PKCS11_MODULE_PATH@\" \"\${pj_module}\" pj_text \"\${pj_text}\")
    file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/p11-kit/modules/pj-didoredodave.module\" \"\${pj_text}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/p11-kit/modules/pj-didoredodave.module\")
  " COMPONENT ${pj_library_component})
  configure_file(${PROJECT_SOURCE_DIR}/pkcs11/PJ_DidoRedoDave_pkcs11.pc.in ${CMAKE_BINARY_DIR}/PJ_DidoRedoDave_pkcs11.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/PJ_DidoRedoDave_pkcs11.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT ${pj_dev_component})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/pkcs11.md DESTINATION ${pj_doc_dir} COMPONENT ${pj_dev_component})
endif()

# The companion stand-ins, which the library loads by name from its own folder. Natively they
# carry versioned SONAMEs, and the plain name the library loads stays with them. No import
# library on Windows: nothing links them.
foreach(module REVuz VIRovozoDozazer)
  if(NOT TARGET ${module})
    continue()
  endif()
  if(WIN32)
    install(FILES $<TARGET_FILE:${module}> DESTINATION ${pj_module_dir} COMPONENT ${pj_library_component})
  else()
    install(TARGETS ${module} LIBRARY DESTINATION ${pj_module_dir} COMPONENT ${pj_library_component}
      NAMELINK_COMPONENT ${pj_library_component})
  endif()
  pj_install_binary(${module} ${pj_module_dir} ${pj_library_component})
endforeach()

# The soft drivers and provider: test keys, in a folder of their own.
foreach(module softskf softhd softcsp)
  if(NOT TARGET ${module})
    continue()
  endif()
  if(WIN32)
    install(FILES $<TARGET_FILE:${module}> DESTINATION ${PJ_INSTALL_TESTKEYS_DIR} COMPONENT ${pj_tools_component})
  else()
    install(TARGETS ${module} LIBRARY DESTINATION ${PJ_INSTALL_TESTKEYS_DIR} COMPONENT ${pj_tools_component})
  endif()
  pj_install_binary(${module} ${PJ_INSTALL_TESTKEYS_DIR} ${pj_tools_component})
endforeach()

# The programs.
foreach(program sealkey softkey_tool)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${pj_tools_component})
  pj_install_binary(${program} ${CMAKE_INSTALL_BINDIR} ${pj_tools_component})
endforeach()

# Natively: the programs' man pages, made from their --help and --version at build time, and
# their bash completion.
if(NOT WIN32 AND TARGET sealkey AND TARGET softkey_tool)
  find_program(PJ_HELP2MAN help2man REQUIRED)
  find_program(PJ_GZIP gzip REQUIRED)
  set(pj_man_dir ${CMAKE_BINARY_DIR}/man)
  set(pj_man_pages "")
  foreach(page "sealkey|sealkey|client and key manager of the PJ_DidoRedoDave electronic seal library"
                "softkey_tool|softkey|make and inspect software test keys for PJ_DidoRedoDave")
    string(REPLACE "|" ";" page "${page}")
    list(GET page 0 target)
    list(GET page 1 name)
    list(GET page 2 summary)
    add_custom_command(OUTPUT ${pj_man_dir}/${name}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pj_man_dir}
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
        ${PJ_HELP2MAN} --no-info --section=1 --name=${summary}
          --include=${PROJECT_SOURCE_DIR}/docs/man/${name}.h2m
          --output=${pj_man_dir}/${name}.1 $<TARGET_FILE:${target}>
      COMMAND ${PJ_GZIP} -9nf ${pj_man_dir}/${name}.1
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/docs/man/${name}.h2m
      COMMENT "Man page of ${name} (help2man)"
      VERBATIM)
    list(APPEND pj_man_pages ${pj_man_dir}/${name}.1.gz)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/completion/${name}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT ${pj_tools_component})
  endforeach()
  add_custom_target(pj_man_pages ALL DEPENDS ${pj_man_pages})
  install(FILES ${pj_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${pj_tools_component})
endif()

# Documentation, the license and what the binaries link.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/README-Windows.txt DESTINATION . RENAME README.txt
    COMPONENT ${pj_library_component})
  foreach(component ${pj_library_component} ${pj_dev_component})
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT ${component})
    install(FILES ${PROJECT_SOURCE_DIR}/NOTICE DESTINATION . RENAME NOTICE.txt COMPONENT ${component})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/integrating.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${pj_doc_dir} COMPONENT ${pj_dev_component})
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${pj_doc_dir} COMPONENT ${pj_library_component})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/integrating.md DESTINATION ${pj_doc_dir} COMPONENT ${pj_dev_component})
endif()

include(${PROJECT_SOURCE_DIR}/cmake/Packages.cmake)
