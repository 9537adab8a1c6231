# The packages CPack makes of the install components (cmake/Install.cmake).
#
# Windows: three zips per architecture (win32, win64), made by scripts/package-windows.sh or
# `cpack` in the build tree:
#   PJ_DidoRedoDave-<version>-<arch>-runtime.zip   what a client application ships
#   PJ_DidoRedoDave-<version>-<arch>-sdk.zip       what its developers build and test with
#   PJ_DidoRedoDave-<version>-<arch>-symbols.zip   the debug files of both
# each holding the one folder PJ_DidoRedoDave-<version>-<arch>.
# Natively: Debian packages (`cpack -G DEB` in the build tree), the debug information separated
# into -dbgsym packages under /usr/lib/debug/.build-id as Debian does.

set(CPACK_PACKAGE_NAME PJ_DidoRedoDave)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${PJ_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "PJ_DidoRedoDave developers <pj-didoredodave@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES OFF)  # the install rules strip, keeping the debug information
# Per generator: what the packages hold and whether the install rules separate debug files.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProject.cmake)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PJ_PACKAGE_ARCH win64)
  else()
    set(PJ_PACKAGE_ARCH win32)
  endif()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "electronic seals on USB crypto keys, for e-signing clients")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime sdk symbols)
  set(CPACK_PACKAGE_FILE_NAME PJ_DidoRedoDave-${PROJECT_VERSION}-${PJ_PACKAGE_ARCH})
  foreach(component runtime sdk symbols)
    string(TOUPPER ${component} upper)
    set(CPACK_ARCHIVE_${upper}_FILE_NAME PJ_DidoRedoDave-${PROJECT_VERSION}-${PJ_PACKAGE_ARCH}-${component})
  endforeach()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  file(WRITE ${CMAKE_BINARY_DIR}/CPackProject.cmake "")
else()
  set(CPACK_GENERATOR DEB)
  # Each package's synopsis is the first line of its description below.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL library dev tools)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/PJ_DidoRedoDave")

  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libpj-didoredodave1)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "electronic seals on USB crypto keys (library)
The library e-signing and e-tendering clients load to use the electronic seals
on a USB cryptographic key of the SKF or the file-API family: seal records and
pictures, the user PIN, the serial number, the signing certificate and RSA or
SM2 signatures, through twenty exports. With its companion libraries.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpj-didoredodave-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_DEV_DEPENDS library)
  set(CPACK_DEBIAN_DEV_DESCRIPTION "electronic seals on USB crypto keys (development files)
The header of the twenty exports of PJ_DidoRedoDave, its pkg-config file and
its CMake package (find_package(PJ_DidoRedoDave)), and the integrator's guide.")

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME pj-didoredodave-tools)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  set(CPACK_COMPONENT_TOOLS_DEPENDS library)
  set(CPACK_DEBIAN_TOOLS_DESCRIPTION "electronic seals on USB crypto keys (client and test keys)
sealkey, the command-line client and key manager of PJ_DidoRedoDave, and
softkey with the software test keys (soft drivers of both key families and
their CryptoAPI provider) it makes, under /usr/lib/PJ_DidoRedoDave/testkeys.")

  # Each package's copyright and changelog where Debian wants them.
  set(PJ_DEBIAN_DOCS_PACKAGES "library=libpj-didoredodave1;dev=libpj-didoredodave-dev;tools=pj-didoredodave-tools")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/DebianPackages.cmake.in ${CMAKE_BINARY_DIR}/DebianPackages.cmake @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/DebianPackages.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/DebianPackages.cmake)
  # The libraries live in a folder ld.so.cache covers: the cache is remade by dpkg's trigger.
  file(WRITE ${CMAKE_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/triggers)
  file(WRITE ${CMAKE_BINARY_DIR}/CPackProject.cmake
    "# cpack -G DEB: Debian's own debug packages take the debug information (the install rules,\n"
    "# run in this process, see the variable).\n"
    "if(CPACK_GENERATOR STREQUAL \"DEB\")\n"
    "  set(ENV{PJ_PACKAGE_SEPARATES_DEBUG} 1)\n"
    "endif()\n")
endif()

include(CPack)
