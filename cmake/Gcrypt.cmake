# libgcrypt for the pieces built on it (the Windows build's signature checks, the soft keys'
# crypto): pj_gcrypt, its set-up and S-expression owner (src/platform/gcrypt), carrying the
# libraries. The Windows binaries link libgcrypt statically so they need nothing but system DLLs,
# and libgpg-error without its load-time constructor (cmake/GpgErrorStatic.cmake): loaded and
# freed at will, a DLL keeps nothing of it; pj::gcrypt::Ready initialises it instead.
include_guard(GLOBAL)

if(WIN32)
  find_library(PJ_GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
  find_library(PJ_GPGERROR_LIB NAMES libgpg-error.a REQUIRED)
  include(${PROJECT_SOURCE_DIR}/cmake/GpgErrorStatic.cmake)
  pj_gpg_error_without_constructors(pj_gpg_error_lib ${PJ_GPGERROR_LIB})
  # libgpg-error's log sinks bring in ws2_32.
  set(pj_gcrypt_links ${PJ_GCRYPT_LIB} ${pj_gpg_error_lib} ws2_32)
else()
  find_library(PJ_GCRYPT_LIB NAMES gcrypt REQUIRED)
  find_library(PJ_GPGERROR_LIB NAMES gpg-error REQUIRED)
  set(pj_gcrypt_links ${PJ_GCRYPT_LIB} ${PJ_GPGERROR_LIB})
endif()
find_path(PJ_GCRYPT_INCLUDE gcrypt.h REQUIRED)

# The set-up alone, for a binary that links libgcrypt archives of its own (the product DLL links
# copies made without the parts it must not import: src/CMakeLists.txt).
add_library(pj_gcrypt_setup STATIC ${PROJECT_SOURCE_DIR}/src/platform/gcrypt/GcryptSetup.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/gcrypt/Sm2Digest.cpp)
target_include_directories(pj_gcrypt_setup PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_include_directories(pj_gcrypt_setup SYSTEM PUBLIC ${PJ_GCRYPT_INCLUDE})
# The product DLL and the soft drivers link the twin built without the threads runtime.
pj_add_threadless_twin(pj_gcrypt_setup)

# The set-up with the libraries as they are packaged.
add_library(pj_gcrypt INTERFACE)
target_link_libraries(pj_gcrypt INTERFACE pj_gcrypt_setup ${pj_gcrypt_links})
if(WIN32)
  add_library(pj_gcrypt_threadless INTERFACE)
  target_link_libraries(pj_gcrypt_threadless INTERFACE pj_gcrypt_setup_threadless ${pj_gcrypt_links})
endif()
