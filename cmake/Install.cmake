# What `cmake --install` puts where, and the Windows package (CPack zip).
#
# Natively:  lib/      libPJ_DidoRedoDave.so.1 (and its links), the companion stand-ins and the
#                      soft drivers, which the library and sealkey find beside it
#            include/  PJ_DidoRedoDave.h
#            bin/      sealkey, softkey
#            lib/pkgconfig/PJ_DidoRedoDave.pc, lib/cmake/PJ_DidoRedoDave/ (find_package)
#            the PKCS#11 module libPJ_DidoRedoDave_pkcs11.so.1 with PJ_DidoRedoDave_pkcs11.h, its
#            .pc file and share/p11-kit/modules/pj-didoredodave.module
# Windows:   bin/ holds every DLL beside the programs (the library finds its companions and the
#            soft drivers in its own folder), lib/ the import library, README.txt at the top.
#
# Installed binaries are stripped, their debug information kept beside each as <file>.debug
# (linked by .gnu_debuglink), unless PJ_INSTALL_SPLIT_DEBUG is off. The build tree is untouched.

include(CMakePackageConfigHelpers)

option(PJ_INSTALL_SPLIT_DEBUG "Strip installed binaries, keeping their debug information in <file>.debug beside them" ON)

if(WIN32)
  set(pj_module_dir ${CMAKE_INSTALL_BINDIR})
else()
  set(pj_module_dir ${CMAKE_INSTALL_LIBDIR})
endif()
set(pj_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/PJ_DidoRedoDave)

# pj_install_split_debug(<target> <destination>)
# After the target's file is installed in <destination>: its debug information to <file>.debug,
# the file stripped and linked to it.
function(pj_install_split_debug target destination)
  if(NOT PJ_INSTALL_SPLIT_DEBUG)
    return()
  endif()
  install(CODE "
    set(PJ_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
    set(PJ_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(PJ_OBJDUMP \"${CMAKE_OBJDUMP}\")
    set(PJ_STRIP \"${CMAKE_STRIP}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake\")
  ")
endfunction()

# The library, with the header and the files find_package reads.
install(TARGETS PJ_DidoRedoDave EXPORT PJ_DidoRedoDaveTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32)
  pj_install_split_debug(PJ_DidoRedoDave ${CMAKE_INSTALL_BINDIR})
else()
  pj_install_split_debug(PJ_DidoRedoDave ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/PJ_DidoRedoDave.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT PJ_DidoRedoDaveTargets NAMESPACE PJ_DidoRedoDave:: DESTINATION ${pj_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PJ_DidoRedoDaveConfig.cmake.in
  ${CMAKE_BINARY_DIR}/PJ_DidoRedoDaveConfig.cmake INSTALL_DESTINATION ${pj_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/PJ_DidoRedoDaveConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/PJ_DidoRedoDaveConfig.cmake ${CMAKE_BINARY_DIR}/PJ_DidoRedoDaveConfigVersion.cmake
  DESTINATION ${pj_cmake_dir})

# pkg-config, relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH PJ_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" PJ_PC_TO_PREFIX "${PJ_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/PJ_DidoRedoDave.pc.in ${CMAKE_BINARY_DIR}/PJ_DidoRedoDave.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/PJ_DidoRedoDave.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The PKCS#11 module (natively): the module, its header, a pkg-config file, the p11-kit module
# file and its guide.
if(TARGET PJ_DidoRedoDave_pkcs11 AND NOT WIN32)
  install(TARGETS PJ_DidoRedoDave_pkcs11 EXPORT PJ_DidoRedoDaveTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  pj_install_split_debug(PJ_DidoRedoDave_pkcs11 ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/PJ_DidoRedoDave_pkcs11.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # p11-kit looks in <datadir>/p11-kit/modules (with the prefix /usr, its own folder).
  install(CODE "
    set(pj_module \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libPJ_DidoRedoDave_pkcs11.so.${PROJECT_VERSION_MAJOR}\")
    file(READ \"${PROJECT_SOURCE_DIR}/pkcs11/pj-didoredodave.module.in\" pj_text)
    string(REPLACE \"@PJ_PKCS11_MODULE_PATH@\" \"\${pj_module}\" pj_text \"\${pj_text}\")
    file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/p11-kit/modules/pj-didoredodave.module\" \"\${pj_text}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/p11-kit/modules/pj-didoredodave.module\")
  ")
  file(RELATIVE_PATH PJ_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" PJ_PC_TO_PREFIX "${PJ_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/pkcs11/PJ_DidoRedoDave_pkcs11.pc.in ${CMAKE_BINARY_DIR}/PJ_DidoRedoDave_pkcs11.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/PJ_DidoRedoDave_pkcs11.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/pkcs11.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Run-time loaded libraries: the companion stand-ins and the soft drivers. No import library on
# Windows: nothing links them.
foreach(module REVuz VIRovozoDozazer softskf softhd softcsp)
  if(NOT TARGET ${module})
    continue()
  endif()
  if(WIN32)
    install(FILES $<TARGET_FILE:${module}> DESTINATION ${pj_module_dir})
  else()
    install(TARGETS ${module} LIBRARY DESTINATION ${pj_module_dir})
  endif()
  pj_install_split_debug(${module} ${pj_module_dir})
endforeach()

# The programs.
foreach(program sealkey softkey_tool)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  pj_install_split_debug(${program} ${CMAKE_INSTALL_BINDIR})
endforeach()

# Documentation.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/README-Windows.txt DESTINATION . RENAME README.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/integrating.md DESTINATION doc)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/integrating.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The Windows package: `cmake --build --preset win32-package --target package`, or
# scripts/package-windows.sh.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME PJ_DidoRedoDave)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME PJ_DidoRedoDave-${PROJECT_VERSION}-win32)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES OFF)  # done by the install rules, keeping the debug information
  include(CPack)
endif()
